#include <gtest/gtest.h>
#include "url/url.h"
