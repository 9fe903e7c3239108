/*
 * Registers one event type, once, for all commands and delivers a command immediately with
 * sendEvent or later through the event loop with postEvent.
 */
#include "app/ui/command_event.h"

#include <QCoreApplication>

QEvent::Type CommandEvent::Type() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

void SendCommand(QObject* receiver, int id) {
  CommandEvent event(id);
  QCoreApplication::sendEvent(receiver, &event);
}

void PostCommand(QObject* receiver, int id) {
  // The event loop takes the event over.
  QCoreApplication::postEvent(receiver, new CommandEvent(id));
}
