// A desktop notification server for tests: owns org.freedesktop.Notifications
// on the session bus of DBUS_SESSION_BUS_ADDRESS and records each Notify call
// (summary and body), answered on a main loop of its own thread.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "tests/support/recorder.hpp"

namespace pellix::testing {

// Runs a GLib main loop on a private context in its own thread, which connects to the bus, exports
// the object, claims the name and then answers calls. The constructor blocks until that thread
// reports the outcome in owned_, or for ten seconds, so a test should check ready() before relying
// on the server. Calls are handled on the loop thread and reach the test through the recorder. The
// destructor makes the loop quit, and the thread then releases the name and the connection before
// it is joined.
class FakeNotifications {
 public:
  using Shown = std::pair<std::string, std::string>;  // summary, body

  FakeNotifications() {
    ctx_ = g_main_context_new();
    loop_ = g_main_loop_new(ctx_, FALSE);
    thread_ = std::thread([this] { run(); });
    owned_.wait_for(1, std::chrono::seconds(10));
  }
  ~FakeNotifications() {
    // Queued as a source on ctx_, so the quit runs inside the loop, even if the loop has not been
    // entered yet. If the thread gave up without a bus, the source never runs and the join returns
    // anyway.
    g_main_context_invoke(
        ctx_, [](gpointer l) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(l));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(ctx_);
  }
  // Looks at the first outcome only: a name lost later does not change it, and no outcome within
  // the wait counts as not ready.
  bool ready() const { return owned_.size() > 0 && owned_.all().front(); }
  const Recorder<Shown>& shown() const { return shown_; }

 private:
  // GDBus checks incoming calls against this description before on_call sees them, so the handler
  // can rely on the argument types.
  static constexpr const char* kXml =
      "<node><interface name='org.freedesktop.Notifications'>"
      "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
      "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
      "<arg type='u' direction='out'/></method>"
      "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
      "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
      "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>"
      "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
      "</interface></node>";

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* params, GDBusMethodInvocation* inv, gpointer self) {
    auto* me = static_cast<FakeNotifications*>(self);
    const std::string m = method;
    if (m == "Notify") {
      const gchar* summary = nullptr;
      const gchar* body = nullptr;
      // Arguments count from 0, so 3 and 4 are the fourth and fifth: summary and body. "&s"
      // borrows the text from params, so it is copied into the recorder before the reply gives up
      // the invocation.
      g_variant_get_child(params, 3, "&s", &summary);
      g_variant_get_child(params, 4, "&s", &body);
      me->shown_.add({summary, body});
      // The id is the number of notifications recorded so far: 1 for the first, 2 for the second,
      // never 0.
      g_dbus_method_invocation_return_value(inv, g_variant_new("(u)", static_cast<guint32>(me->shown_.size())));
    } else if (m == "GetCapabilities") {
      const gchar* caps[] = {"body", nullptr};
      g_dbus_method_invocation_return_value(inv, g_variant_new("(^as)", caps));
    } else if (m == "GetServerInformation") {
      g_dbus_method_invocation_return_value(inv, g_variant_new("(ssss)", "fake", "test", "1", "1.2"));
    } else {
      // CloseNotification ends up here, as undeclared methods are rejected earlier. A null value
      // sends an empty reply.
      g_dbus_method_invocation_return_value(inv, nullptr);
    }
  }

  void run() {
    // Must precede the registration and the name claim: GDBus delivers their callbacks on the
    // context that is the thread default at that time.
    g_main_context_push_thread_default(ctx_);
    // A connection of its own: the process's shared one would still own the
    // name of an earlier fake, and the bus answers a second claim "already owner".
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GDBusConnection* conn =
        address == nullptr ? nullptr
                           : g_dbus_connection_new_for_address_sync(
                                 address,
                                 static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                 nullptr, nullptr, nullptr);
    g_free(address);
    if (conn == nullptr) {
      // Reports the failure, so the constructor returns at once instead of waiting out its limit.
      owned_.add(false);
      g_main_context_pop_thread_default(ctx_);
      return;
    }
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    // Exported before the name is claimed, so a client that sees the name finds the object already
    // there.
    g_dbus_connection_register_object(conn, "/org/freedesktop/Notifications", info->interfaces[0], &vtable, this,
                                      nullptr, nullptr);
    const guint owner = g_bus_own_name_on_connection(
        conn, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer self) { static_cast<FakeNotifications*>(self)->owned_.add(true); },
        [](GDBusConnection*, const gchar*, gpointer self) { static_cast<FakeNotifications*>(self)->owned_.add(false); },
        this, nullptr);
    g_main_loop_run(loop_);
    // Reached after the quit. The name is given up while the connection is still open.
    g_bus_unown_name(owner);
    g_dbus_node_info_unref(info);
    g_dbus_connection_close_sync(conn, nullptr, nullptr);
    g_object_unref(conn);
    g_main_context_pop_thread_default(ctx_);
  }

  GMainContext* ctx_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  Recorder<bool> owned_;
  Recorder<Shown> shown_;
};

}  // namespace pellix::testing
