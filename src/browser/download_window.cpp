#include "browser/download_window.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace sorvik {

QString formatBytes(qint64 bytes) {
  if (bytes < 1024) return QStringLiteral("%1 B").arg(bytes);
  static const char* const units[] = {"KB", "MB", "GB", "TB"};
  double value = double(bytes) / 1024;
  int unit = 0;
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

DownloadWindow::DownloadWindow(const QString& fileName, const QString& folder, QWidget* parent)
    : QWidget(parent, Qt::Window), m_fileName(fileName), m_folder(folder) {
  setAttribute(Qt::WA_DeleteOnClose);
  // A download window left open does not keep the program running once its
  // main window is closed.
  setAttribute(Qt::WA_QuitOnClose, false);
  setMinimumWidth(380);

  m_nameLabel = new QLabel(this);
  m_nameLabel->setObjectName(QStringLiteral("nameLabel"));
  setFileName(fileName);
  m_bar = new QProgressBar(this);
  m_bar->setObjectName(QStringLiteral("progressBar"));
  m_statusLabel = new QLabel(this);
  m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
  m_cancelButton = new QPushButton(QStringLiteral("取消"), this);
  m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
  m_openFolderButton = new QPushButton(QStringLiteral("打开文件夹"), this);
  m_openFolderButton->setObjectName(QStringLiteral("openFolderButton"));
  m_closeButton = new QPushButton(QStringLiteral("关闭"), this);
  m_closeButton->setObjectName(QStringLiteral("closeButton"));
  m_openFolderButton->hide();
  m_closeButton->hide();

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(m_cancelButton);
  buttons->addWidget(m_openFolderButton);
  buttons->addWidget(m_closeButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_nameLabel);
  layout->addWidget(m_bar);
  layout->addWidget(m_statusLabel);
  layout->addLayout(buttons);

  connect(m_cancelButton, &QPushButton::clicked, this, [this] {
    if (m_state == State::Running) emit cancelRequested();
  });
  connect(m_openFolderButton, &QPushButton::clicked, this,
          [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(m_folder)); });
  connect(m_closeButton, &QPushButton::clicked, this, &QWidget::close);

  m_clock.start();
  setProgress(0, -1);
}

void DownloadWindow::setFileName(const QString& fileName) {
  m_fileName = fileName;
  m_nameLabel->setText(fileName);
  setWindowTitle(QStringLiteral("下载 - %1").arg(fileName));
}

QString DownloadWindow::statusText() const { return m_statusLabel->text(); }

void DownloadWindow::setProgress(qint64 received, qint64 total) {
  if (m_state != State::Running) return;
  // The speed is the average since the window opened.
  const qint64 elapsedMs = m_clock.elapsed();
  const qint64 perSecond = elapsedMs > 0 ? received * 1000 / elapsedMs : 0;
  const QString speed = QStringLiteral("速度 %1/s").arg(formatBytes(perSecond));
  if (total > 0) {
    m_bar->setRange(0, 100);
    m_bar->setValue(int(received * 100 / total));
    m_statusLabel->setText(QStringLiteral("已下载 %1 / %2，%3")
                               .arg(formatBytes(received), formatBytes(total), speed));
  } else {
    m_bar->setRange(0, 0);  // busy: the size is not known
    m_statusLabel->setText(QStringLiteral("已下载 %1，%2").arg(formatBytes(received), speed));
  }
}

void DownloadWindow::setCompleted(qint64 total) {
  m_bar->setRange(0, 100);
  m_bar->setValue(100);
  showEnded(State::Completed, QStringLiteral("下载完成，共 %1").arg(formatBytes(total)));
}

void DownloadWindow::setFailed(const QString& reason) {
  showEnded(State::Failed, QStringLiteral("下载失败：%1").arg(reason));
}

void DownloadWindow::setCancelled(const QString& reason) {
  showEnded(State::Cancelled, QStringLiteral("已取消：%1").arg(reason));
}

void DownloadWindow::showEnded(State state, const QString& text) {
  if (m_state != State::Running) return;
  m_state = state;
  if (state != State::Completed) {
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
  }
  m_statusLabel->setText(text);
  m_cancelButton->hide();
  m_openFolderButton->setVisible(state == State::Completed);
  m_closeButton->show();
}

}  // namespace sorvik
