// The GLib handle owners, by their short names inside the framework.
#pragma once

#include <glib_handle/handle.h>

namespace desk {

using glib_handle::ErrorSlot;
using glib_handle::GBytesPtr;
using glib_handle::GChars;
using glib_handle::GErrorPtr;
using glib_handle::GObjectList;
using glib_handle::GOwned;
using glib_handle::GRef;
using glib_handle::GVariantPtr;

}  // namespace desk
