#pragma once
// The single instance: the first start listens on a local socket in a folder that
// only its user can reach; a later start hands its parameters over and ends.

#include <QLocalServer>
#include <QObject>
#include <QStringList>

#include <sys/stat.h>

#include <functional>

class QLocalSocket;

// At most one running instance per user. The socket lies in the user's runtime
// folder, which must be the user's own and closed to everyone else, as must be
// whatever is found at the socket's name; when in doubt, a start neither hands
// its parameters to anyone nor listens, and runs as an instance of its own.
class TQOVAppInstances : public QObject {
public:
  enum class THandOver {
    Delivered,  // a running instance took the parameters: this start is to end
    NoInstance,  // nobody listens: this start is to become the running instance (Listen)
    Alone,      // in doubt, or more to hand over than a running instance takes:
                // this start runs on its own and does not listen
  };

  // The largest message a running instance takes: a command line of file names is
  // far smaller (the system's limit for all arguments is 2 MB).
  static constexpr qint64 kMaxMessage = 8 << 20;
  // How long a running instance waits for the whole of a message.
  static constexpr int kReceiveTimeoutMs = 10000;

  explicit TQOVAppInstances(QObject* parent = nullptr);
  ~TQOVAppInstances() override;

  // The socket's folder: $XDG_RUNTIME_DIR when set, else "runtime-<user>" in the
  // temporary folder, made (mode 0700) when missing; the rules Qt keeps for its
  // runtime location. Empty when the folder is not private to the user.
  static QString SocketFolder();
  // The socket in that folder; empty when there is none to trust.
  static QString ServerName();
  // A folder of the user's own that nobody else may enter, read or write.
  static bool IsPrivateFolder(const struct stat& st, uid_t user);
  // An entry at the socket's name that the user may use: the user's own, and a
  // socket open to the user alone (anything else of the user's is a leftover).
  static bool IsUsersEntry(const struct stat& st, uid_t user);

  THandOver HandOver(const QStringList& params);
  // Becomes the running instance, after HandOver found nobody listening; a socket
  // left behind by a crash is removed first.
  bool Listen();
  bool IsListening() const;

  std::function<void(const QStringList&)> OnCmdLineReceived;

private:
  void Accept();
  void Receive(QLocalSocket* socket, QByteArray& buffer);
  QLocalServer* Server_ = nullptr;
  QString Name_;
  int Receiving_ = 0;
};
