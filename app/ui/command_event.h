// A command for a dialog: a click on one of its buttons (sent) or an entry
// chosen in one of its menus (posted, so it runs once the menu is gone).
#pragma once

#include <QEvent>

class QObject;

class CommandEvent : public QEvent {
 public:
  explicit CommandEvent(int id) : QEvent(Type()), id_(id) {}
  static QEvent::Type Type();
  int id() const { return id_; }

 private:
  int id_;
};

void SendCommand(QObject* receiver, int id);
void PostCommand(QObject* receiver, int id);
