// The whole shared sign-in library.
#pragma once

#include "shared_signin/device.h"
#include "shared_signin/handoff.h"
#include "shared_signin/net.h"
#include "shared_signin/record.h"
#include "shared_signin/signin.h"
#include "shared_signin/signout.h"
