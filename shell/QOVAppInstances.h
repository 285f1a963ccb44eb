#pragma once
// The single instance: the first start listens on a local socket, a later start
// hands its parameters over and ends.

#include <QLocalServer>
#include <QObject>
#include <QStringList>

#include <functional>

// At most one running instance per user: the first start listens on a local
// socket that only its user can reach; a later start hands its parameters over.
class TQOVAppInstances : public QObject {
public:
  explicit TQOVAppInstances(QObject* parent = nullptr);
  ~TQOVAppInstances() override;

  // The socket: in $XDG_RUNTIME_DIR (private to the user) when set, else a name
  // that Qt places in the temporary folder with access for the user only.
  static QString ServerName();

  // True when a running instance took the parameters: this start is to end.
  bool HandOver(const QStringList& params);
  // Becomes the running instance; a socket left behind by a crash is removed first.
  bool Listen();
  bool IsListening() const;

  std::function<void(const QStringList&)> OnCmdLineReceived;

private:
  void Accept();
  QLocalServer* Server_ = nullptr;
};

