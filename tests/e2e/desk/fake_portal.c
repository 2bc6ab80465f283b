/* A stand-in for the desktop's settings portal on the session bus, for the
 * theme getter's tests:
 *   fake-portal VALUE [MODE]
 * answers org.freedesktop.appearance color-scheme with the uint32 VALUE.
 * MODE "old": only the older Read method, its value wrapped once more;
 * MODE "silent": never answers. Prints "ready" once it owns the name and
 * runs until killed. */
#include <gio/gio.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char k_xml[] =
    "<node><interface name='org.freedesktop.portal.Settings'>"
    "<method name='ReadOne'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "</interface></node>";

static guint32 g_value;
static const char* g_mode = "";

static void call_cb(GDBusConnection* c, const gchar* sender, const gchar* path, const gchar* iface, const gchar* method,
                    GVariant* params, GDBusMethodInvocation* inv, gpointer data) {
  (void)c, (void)sender, (void)path, (void)iface, (void)data;
  if (strcmp(g_mode, "silent") == 0) {
    g_object_ref(inv); /* kept unanswered on purpose */
    return;
  }
  const char *ns = NULL, *key = NULL;
  g_variant_get(params, "(&s&s)", &ns, &key);
  if (strcmp(ns, "org.freedesktop.appearance") || strcmp(key, "color-scheme")) {
    g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.portal.Error.NotFound", "no such key");
    return;
  }
  int old = strcmp(g_mode, "old") == 0;
  if (strcmp(method, "ReadOne") == 0 && old) {
    g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.DBus.Error.UnknownMethod", "no ReadOne");
    return;
  }
  GVariant* v = g_variant_new_uint32(g_value);
  if (strcmp(method, "Read") == 0) v = g_variant_new_variant(v);
  g_dbus_method_invocation_return_value(inv, g_variant_new("(v)", v));
}

static const GDBusInterfaceVTable k_vtable = {call_cb, NULL, NULL, {0}};

static void bus_cb(GDBusConnection* c, const gchar* name, gpointer data) {
  (void)name;
  GDBusNodeInfo* info = data;
  g_dbus_connection_register_object(c, "/org/freedesktop/portal/desktop", info->interfaces[0], &k_vtable, NULL, NULL,
                                    NULL);
}

static void acquired_cb(GDBusConnection* c, const gchar* name, gpointer data) {
  (void)c, (void)name, (void)data;
  printf("ready\n");
  fflush(stdout);
}

static void lost_cb(GDBusConnection* c, const gchar* name, gpointer data) {
  (void)c, (void)name, (void)data;
  fprintf(stderr, "fake-portal: lost the name\n");
  exit(1);
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: fake-portal VALUE [old|silent]\n");
    return 2;
  }
  g_value = (guint32)strtoul(argv[1], NULL, 10);
  if (argc > 2) g_mode = argv[2];
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(k_xml, NULL);
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE, bus_cb, acquired_cb,
                 lost_cb, info, NULL);
  g_main_loop_run(g_main_loop_new(NULL, FALSE));
  return 0;
}
