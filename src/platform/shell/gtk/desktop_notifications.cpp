#include "platform/shell/gtk/desktop_notifications.hpp"

#include <canberra.h>

#include <cstdio>
#include <utility>

#include "platform/glib/glib_ptr.hpp"

namespace quellmora::shell::gtk {

DesktopNotifications::~DesktopNotifications() {
  if (sounds_) ca_context_destroy(sounds_);
}

void DesktopNotifications::send(GApplication* application, const Notification& notification) {
  glib::ObjectPtr<GNotification> shown(g_notification_new(notification.title.c_str()));
  g_notification_set_body(shown.get(), notification.body.c_str());
  g_notification_set_priority(shown.get(), notification.urgent ? G_NOTIFICATION_PRIORITY_URGENT
                                                               : G_NOTIFICATION_PRIORITY_NORMAL);
  // A click brings the main window, as launching the app again does.
  g_notification_set_default_action(shown.get(), "app.show-main-window");
  g_application_send_notification(application, notification.id.c_str(), shown.get());
  if (notification.sound) play_warning(notification);
}

// A desktop without a sound server is no fault of the alert: it is said once, on standard error.
void DesktopNotifications::play_warning(const Notification& notification) {
  if (!sounds_ && ca_context_create(&sounds_) != CA_SUCCESS) {
    sounds_ = nullptr;
    return;
  }
  int played = ca_context_play(sounds_, 0, CA_PROP_EVENT_ID, "dialog-warning",
                               CA_PROP_EVENT_DESCRIPTION, notification.title.c_str(), nullptr);
  static bool told = false;
  if (played != CA_SUCCESS && !std::exchange(told, true))
    std::fprintf(stderr, "[notify] the warning sound could not play: %s\n", ca_strerror(played));
}

}  // namespace quellmora::shell::gtk
