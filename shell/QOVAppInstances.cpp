#include "shell/QOVAppInstances.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>

#include <unistd.h>

namespace {

constexpr int kConnectTimeoutMs = 2000;
constexpr int kAnswerTimeoutMs = 10000;

}  // namespace

TQOVAppInstances::TQOVAppInstances(QObject* parent) : QObject(parent), Server_(new QLocalServer(this)) {
  Server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(Server_, &QLocalServer::newConnection, this, [this] { Accept(); });
}

TQOVAppInstances::~TQOVAppInstances() { Server_->close(); }

QString TQOVAppInstances::ServerName() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) return QDir(runtime).filePath("tabulix-instance");
  return QString("tabulix-instance-%1").arg(::getuid());
}

bool TQOVAppInstances::HandOver(const QStringList& params) {
  QLocalSocket socket;
  socket.connectToServer(ServerName());
  if (!socket.waitForConnected(kConnectTimeoutMs)) return false;
  QByteArray block;
  {
    QDataStream out(&block, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << params;
  }
  socket.write(block);
  socket.flush();
  while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(kAnswerTimeoutMs)) {
  }
  // The answer only says that the parameters arrived; a running instance busy with
  // a long operation reads them later, so this start ends either way.
  socket.waitForReadyRead(kAnswerTimeoutMs);
  socket.disconnectFromServer();
  return true;
}

bool TQOVAppInstances::Listen() {
  const QString name = ServerName();
  if (Server_->listen(name)) return true;
  if (Server_->serverError() != QAbstractSocket::AddressInUseError) return false;
  // Nobody answered on the socket (HandOver failed first): it is left over from a crash.
  QLocalServer::removeServer(name);
  return Server_->listen(name);
}

bool TQOVAppInstances::IsListening() const { return Server_->isListening(); }

void TQOVAppInstances::Accept() {
  while (QLocalSocket* socket = Server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      QDataStream in(socket);
      in.setVersion(QDataStream::Qt_6_0);
      in.startTransaction();
      QStringList params;
      in >> params;
      if (!in.commitTransaction()) return;
      socket->write("1");
      socket->flush();
      socket->disconnectFromServer();
      if (OnCmdLineReceived) OnCmdLineReceived(params);
    });
  }
}

