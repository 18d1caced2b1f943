#pragma once
// Desktop notifications through GIO's GNotification, which reaches the desktop's notification
// service (org.gtk.Notifications where it runs, else org.freedesktop.Notifications), and the
// sound theme's warning sound through libcanberra. Main thread only.
#include <gio/gio.h>

#include "platform/shell/shell.hpp"

struct ca_context;

namespace quellmora::shell::gtk {

class DesktopNotifications {
 public:
  DesktopNotifications() = default;
  ~DesktopNotifications();
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  void send(GApplication* application, const Notification& notification);

 private:
  void play_warning(const Notification& notification);

  ca_context* sounds_ = nullptr;
};

}  // namespace quellmora::shell::gtk
