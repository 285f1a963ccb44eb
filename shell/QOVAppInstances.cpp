#include "shell/QOVAppInstances.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QTimer>
#include <QtEndian>

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

namespace {

constexpr int kConnectTimeoutMs = 2000;
constexpr int kAnswerTimeoutMs = 10000;
// Messages received at one time; a connection beyond them is dropped at once.
constexpr int kMaxReceiving = 8;
// What Qt holds of a connection's data until it is taken: a message arrives in
// pieces of this size, never all at once.
constexpr qint64 kReadPiece = 64 << 10;
// A message: its size (4 bytes, most significant first), then the parameters as
// a QDataStream (Qt 6.0) of a QStringList.
constexpr qint64 kSizeBytes = 4;
constexpr const char* kSocketName = "tabulix-instance";

QString UserName(uid_t uid) {
  if (const passwd* pw = ::getpwuid(uid); pw && pw->pw_name && *pw->pw_name) return QString::fromLocal8Bit(pw->pw_name);
  return QString::number(uid);
}

// The folder, made when missing, if it is private to the user; else empty.
QString PrivateFolder(const QString& folder) {
  if (!QDir::isAbsolutePath(folder)) return {};
  const QByteArray path = QFile::encodeName(folder);
  if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return {};
  struct stat st {};
  if (::lstat(path.constData(), &st) != 0 || !TQOVAppInstances::IsPrivateFolder(st, ::geteuid())) return {};
  return folder;
}

// The user learns why a second window may appear where the first one was expected.
void RunAlone(const QString& why) {
  std::fprintf(stderr, "tabulix: %s; this start runs on its own.\n", qPrintable(why));
}

}  // namespace

TQOVAppInstances::TQOVAppInstances(QObject* parent) : QObject(parent), Server_(new QLocalServer(this)) {
  Server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(Server_, &QLocalServer::newConnection, this, [this] { Accept(); });
}

TQOVAppInstances::~TQOVAppInstances() { Server_->close(); }

bool TQOVAppInstances::IsPrivateFolder(const struct stat& st, uid_t user) {
  return S_ISDIR(st.st_mode) && st.st_uid == user && (st.st_mode & 0777) == 0700;
}

bool TQOVAppInstances::IsUsersEntry(const struct stat& st, uid_t user) {
  return st.st_uid == user && (!S_ISSOCK(st.st_mode) || (st.st_mode & 0077) == 0);
}

QString TQOVAppInstances::SocketFolder() {
  // A runtime folder that fails the checks is passed over for the fallback, as Qt does.
  if (const QString folder = PrivateFolder(qEnvironmentVariable("XDG_RUNTIME_DIR")); !folder.isEmpty()) return folder;
  return PrivateFolder(QDir::tempPath() + "/runtime-" + UserName(::geteuid()));
}

QString TQOVAppInstances::ServerName() {
  const QString folder = SocketFolder();
  return folder.isEmpty() ? QString() : QDir(folder).filePath(kSocketName);
}

TQOVAppInstances::THandOver TQOVAppInstances::HandOver(const QStringList& params) {
  Name_ = ServerName();
  if (Name_.isEmpty()) {
    RunAlone("no runtime folder is private to this user");
    return THandOver::Alone;
  }
  struct stat st {};
  if (::lstat(QFile::encodeName(Name_).constData(), &st) == 0 && !IsUsersEntry(st, ::geteuid())) {
    RunAlone(Name_ + " is not this user's own");
    Name_.clear();
    return THandOver::Alone;
  }
  QByteArray message(kSizeBytes, '\0');
  {
    QDataStream out(&message, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out.device()->seek(kSizeBytes);
    out << params;
  }
  const qint64 size = message.size() - kSizeBytes;
  if (size > kMaxMessage) {
    RunAlone("too many names to hand to the running instance");
    Name_.clear();
    return THandOver::Alone;
  }
  qToBigEndian(static_cast<quint32>(size), message.data());

  QLocalSocket socket;
  socket.connectToServer(Name_);
  if (!socket.waitForConnected(kConnectTimeoutMs)) return THandOver::NoInstance;
  socket.write(message);
  socket.flush();
  while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(kAnswerTimeoutMs)) {
  }
  // The answer only says that the parameters arrived; a running instance busy with
  // a long operation reads them later, so this start ends either way.
  socket.waitForReadyRead(kAnswerTimeoutMs);
  socket.disconnectFromServer();
  return THandOver::Delivered;
}

bool TQOVAppInstances::Listen() {
  if (Name_.isEmpty()) return false;
  if (Server_->listen(Name_)) return true;
  if (Server_->serverError() != QAbstractSocket::AddressInUseError) return false;
  // Nobody answered on the socket (HandOver failed first): it is left over from a crash.
  QLocalServer::removeServer(Name_);
  return Server_->listen(Name_);
}

bool TQOVAppInstances::IsListening() const { return Server_->isListening(); }

void TQOVAppInstances::Accept() {
  while (QLocalSocket* socket = Server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (Receiving_ >= kMaxReceiving) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    ++Receiving_;
    connect(socket, &QObject::destroyed, this, [this] { --Receiving_; });
    socket->setReadBufferSize(kReadPiece);
    // A message that has not come whole in time is dropped.
    QTimer::singleShot(kReceiveTimeoutMs, socket, [socket] {
      socket->abort();
      socket->deleteLater();
    });
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] { Receive(socket, *buffer); });
  }
}

// Takes what has arrived of a message, each piece once, so that the window keeps
// answering however large or slow it is; one larger than the bound, or not what
// a start sends, is dropped.
void TQOVAppInstances::Receive(QLocalSocket* socket, QByteArray& buffer) {
  const auto drop = [socket, &buffer] {
    buffer.clear();
    socket->abort();
    socket->deleteLater();
  };
  buffer += socket->readAll();
  if (buffer.size() < kSizeBytes) return;
  const qint64 size = qFromBigEndian<quint32>(buffer.constData());
  if (size > kMaxMessage || buffer.size() > kSizeBytes + size) return drop();
  if (buffer.size() < kSizeBytes + size) return;
  QDataStream in(buffer.sliced(kSizeBytes));
  in.setVersion(QDataStream::Qt_6_0);
  // The count of names comes first; each name takes at least its own 4-byte length,
  // so a larger count is no list of ours (and Qt would reserve room for it all).
  quint32 count = 0;
  in >> count;
  if (in.status() != QDataStream::Ok || count > (size - kSizeBytes) / 4) return drop();
  in.device()->seek(0);
  QStringList params;
  in >> params;
  if (in.status() != QDataStream::Ok || !in.atEnd()) return drop();
  buffer.clear();
  socket->write("1");
  socket->flush();
  socket->disconnectFromServer();
  if (OnCmdLineReceived) OnCmdLineReceived(params);
}
