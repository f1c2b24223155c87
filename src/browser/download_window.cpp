#include "browser/download_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <utility>

#include "browser/audio_saver.h"
#include "browser/cancel_question.h"
#include "browser/open_folder.h"
#include "save/size_text.h"

namespace sorvik {

namespace {

constexpr int kWindowWidth = 420;

// A tool tip is read as markup when it looks like some: a name from a page
// is escaped into a paragraph of its own.
QString plainToolTip(const QString& text) {
  return QStringLiteral("<p>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

// A label wraps only where a line may break (after a blank, a slash, a
// hyphen, between Chinese characters): `text` with a break (U+200B) within
// every run long enough to fill a line without one, so that no name from a
// server runs past the window's edge. Text that breaks anyway is left as it
// is, so that what a user copies out of it is what it says.
QString breakable(const QString& text) {
  constexpr int kLongestRun = 24;
  QString out;
  out.reserve(text.size() + text.size() / kLongestRun);
  int run = 0;
  for (const QChar c : text) {
    out.append(c);
    if (c.isHighSurrogate()) continue;
    const bool breaks =
        c.isSpace() || c == u'/' || c == u'-' || c.unicode() == 0x200B || c.unicode() >= 0x2E80;
    run = breaks ? 0 : run + 1;
    if (run >= kLongestRun) {
      out.append(QChar(0x200B));
      run = 0;
    }
  }
  return out;
}

QLabel* makeMessageLabel(const QString& objectName, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(objectName);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

}  // namespace

QString formatBytes(qint64 bytes) { return QString::fromStdString(sizeText(double(bytes))); }

DownloadWindow::DownloadWindow(MediaDownload* download, QWidget* parent)
    : QWidget(parent, Qt::Window),
      m_download(download),
      m_status(download->status()),
      m_folder(download->directory()) {
  setAttribute(Qt::WA_DeleteOnClose);
  // A download window left open does not keep the program running once its
  // main window is closed.
  setAttribute(Qt::WA_QuitOnClose, false);
  setFixedWidth(kWindowWidth);
  m_clock.start();

  m_nameLabel = new QLabel(this);
  m_nameLabel->setObjectName(QStringLiteral("nameLabel"));
  // Names come from pages and servers: shown as they are, never as markup.
  m_nameLabel->setTextFormat(Qt::PlainText);
  m_folderLabel = new QLabel(this);
  m_folderLabel->setObjectName(QStringLiteral("folderLabel"));
  m_folderLabel->setTextFormat(Qt::PlainText);
  m_folderLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_folderLabel->setToolTip(plainToolTip(m_folder));
  m_bar = new QProgressBar(this);
  m_bar->setObjectName(QStringLiteral("progressBar"));
  m_bar->setRange(0, 0);
  m_statusLabel = makeMessageLabel(QStringLiteral("statusLabel"), this);
  setStatusText(QStringLiteral("连接中…"));
  m_closeWhenDoneBox = new QCheckBox(QStringLiteral("下载完成后关闭此窗口"), this);
  m_closeWhenDoneBox->setObjectName(QStringLiteral("closeWhenDoneBox"));
  // A window that closes itself cannot offer the song's audio: say so where
  // the choice is made.
  m_closeWhenDoneBox->setToolTip(QStringLiteral("勾选后，下载完成时窗口自动关闭，不再提供“保存音频”"));
  m_cancelButton = new QPushButton(QStringLiteral("取消"), this);
  m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
  m_openFolderButton = new QPushButton(QStringLiteral("打开文件夹"), this);
  m_openFolderButton->setObjectName(QStringLiteral("openFolderButton"));
  m_closeButton = new QPushButton(QStringLiteral("关闭"), this);
  m_closeButton->setObjectName(QStringLiteral("closeButton"));
  m_audioButton = new QPushButton(QStringLiteral("保存音频"), this);
  m_audioButton->setObjectName(QStringLiteral("saveAudioButton"));
  m_savedCopyLabel = makeMessageLabel(QStringLiteral("savedCopyLabel"), this);
  m_savedCopyLabel->hide();
  m_audioProblemLabel = makeMessageLabel(QStringLiteral("audioProblemLabel"), this);
  m_audioProblemLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_openFolderButton->hide();
  m_closeButton->hide();
  m_audioButton->hide();
  m_audioProblemLabel->hide();

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(m_audioButton);
  buttons->addWidget(m_cancelButton);
  buttons->addWidget(m_openFolderButton);
  buttons->addWidget(m_closeButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_nameLabel);
  layout->addWidget(m_folderLabel);
  layout->addWidget(m_bar);
  layout->addWidget(m_statusLabel);
  layout->addWidget(m_savedCopyLabel);
  layout->addWidget(m_closeWhenDoneBox);
  layout->addWidget(m_audioProblemLabel);
  layout->addLayout(buttons);

  showFileName();
  m_folderLabel->setText(elided(QStringLiteral("保存到：%1").arg(QDir::toNativeSeparators(m_folder))));

  connect(m_cancelButton, &QPushButton::clicked, this, [this] {
    if (isActive()) cancelDownload();
    if (isSavingAudio()) m_audio->cancel();
  });
  connect(m_audioButton, &QPushButton::clicked, this, &DownloadWindow::saveAudio);
  connect(m_closeWhenDoneBox, &QCheckBox::toggled, this, &DownloadWindow::closesWhenDoneToggled);
  connect(m_openFolderButton, &QPushButton::clicked, this, &DownloadWindow::openFolder);
  connect(m_closeButton, &QPushButton::clicked, this, &QWidget::close);
  m_tick.setInterval(500);
  connect(&m_tick, &QTimer::timeout, this, &DownloadWindow::showProgress);

  connect(download, &MediaDownload::statusChanged, this, &DownloadWindow::updateWidget);
  // Once the download is gone nothing changes any more: the window keeps
  // its last status, and stops redrawing the speed.
  connect(download, &QObject::destroyed, this, [this] { m_tick.stop(); });
}

void DownloadWindow::updateWidget() {
  if (!m_download) return;
  const MediaDownload::Status was = std::exchange(m_status, m_download->status());
  if (m_status.fileName != was.fileName) showFileName();
  if (m_status.savedCopy != was.savedCopy) showSavedCopy();
  switch (m_status.state) {
    case State::Connecting:
      break;  // "连接中…" from the start
    case State::Running:
      if (!m_tick.isActive()) m_tick.start();
      // A restart begins again from the first byte.
      if (m_status.retry != was.retry) m_rate = RecentRate(m_clock.elapsed());
      m_rate.add(m_clock.elapsed(), m_status.received);
      showProgress();
      break;
    case State::Completed:
    case State::Failed:
    case State::Cancelled:
      if (!was.isActive()) break;  // shown already
      showEnded();
      if (m_status.state != State::Completed) break;
      // From the event loop: whoever reported the end may still use the window.
      if (closesWhenDone()) QTimer::singleShot(0, this, &QWidget::close);
      offerAudio(m_download->title(), m_download->pageAddress(), m_download->mediaAddress());
      break;
  }
}

void DownloadWindow::cancelDownload() {
  if (m_download) m_download->cancel();
}

// Shortens `text` to one line of the window. With margins of 11 on both sides the room is 420 - 11
// - 11 = 398 pixels. The cut is made in the middle, so the start of a name and its extension stay
// readable.
QString DownloadWindow::elided(const QString& text) const {
  const QMargins margins = layout() ? layout()->contentsMargins() : QMargins(11, 11, 11, 11);
  const int room = kWindowWidth - margins.left() - margins.right();
  return fontMetrics().elidedText(text, Qt::ElideMiddle, room);
}

void DownloadWindow::showFileName() {
  const QString& fileName = m_status.fileName;
  m_nameLabel->setText(elided(fileName));
  m_nameLabel->setToolTip(plainToolTip(fileName));
  setWindowTitle(QStringLiteral("下载 - %1").arg(fileName));
}

void DownloadWindow::setStatusText(const QString& text) {
  m_statusText = text;
  m_statusLabel->setText(breakable(text));
}

bool DownloadWindow::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // A label whose text changed asks for a new layout: its lines may be more
  // or fewer now.
  if (event->type() == QEvent::LayoutRequest) fitHeight();
  return handled;
}

// A top-level window's layout does not make the window tall enough for
// labels that wrap (their height depends on the width): this does, for the
// fixed width.
void DownloadWindow::fitHeight() {
  QLayout* layout = this->layout();
  if (!layout) return;
  const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(kWindowWidth)
                                                 : layout->totalSizeHint().height();
  if (height > 0 && (minimumHeight() != height || maximumHeight() != height)) setFixedHeight(height);
}

QString DownloadWindow::folderText() const { return m_folderLabel->text(); }

QString DownloadWindow::savedCopyText() const {
  return m_status.savedCopy.isEmpty() ? QString()
                                      : QStringLiteral("下载文件夹中已有这首歌：%1").arg(m_status.savedCopy);
}

// The song saved before is named, and its folder can be opened at once,
// while the new copy still downloads.
void DownloadWindow::showSavedCopy() {
  m_savedCopyLabel->setText(breakable(savedCopyText()));
  m_savedCopyLabel->setVisible(!m_status.savedCopy.isEmpty());
  if (!m_status.savedCopy.isEmpty()) m_openFolderButton->show();
}

bool DownloadWindow::closesWhenDone() const { return m_closeWhenDoneBox->isChecked(); }

void DownloadWindow::setClosesWhenDone(bool closes) {
  // Without the blocker, setting the box from code would emit closesWhenDoneToggled just as a
  // click by the user does.
  const QSignalBlocker quiet(m_closeWhenDoneBox);
  m_closeWhenDoneBox->setChecked(closes);
}

void DownloadWindow::showProgress() {
  if (m_status.state != State::Running) return;
  const qint64 now = m_clock.elapsed();
  const QString speed = m_rate.waiting(now)
                            ? QStringLiteral("等待数据…")
                            : QStringLiteral("速度 %1/s").arg(formatBytes(m_rate.bytesPerSecond(now)));
  const QString retry = m_status.retry > 0 ? QStringLiteral("重试第 %1 次，").arg(m_status.retry) : QString();
  const qint64 received = m_status.received;
  const qint64 total = m_status.total;
  if (total > 0) {
    m_bar->setRange(0, 100);
    m_bar->setValue(int(received * 100 / total));
    setStatusText(
        QStringLiteral("%1已下载 %2 / %3，%4").arg(retry, formatBytes(received), formatBytes(total), speed));
  } else {
    m_bar->setRange(0, 0);  // busy: the size is not known
    setStatusText(QStringLiteral("%1已下载 %2，%3").arg(retry, formatBytes(received), speed));
  }
}

void DownloadWindow::showEnded() {
  m_tick.stop();
  m_bar->setRange(0, 100);
  switch (m_status.state) {
    case State::Completed:
      m_bar->setValue(100);
      setStatusText(QStringLiteral("下载完成，共 %1").arg(formatBytes(m_status.received)));
      break;
    case State::Failed:
      m_bar->setValue(0);
      setStatusText(QStringLiteral("下载失败：%1").arg(m_status.reason));
      break;
    case State::Cancelled:
      m_bar->setValue(0);
      setStatusText(QStringLiteral("已取消：%1").arg(m_status.reason));
      break;
    case State::Connecting:
    case State::Running:
      return;
  }
  m_cancelButton->hide();
  m_openFolderButton->setVisible(m_status.state == State::Completed || !m_status.savedCopy.isEmpty());
  m_closeButton->show();
}

void DownloadWindow::offerAudio(const QString& pageTitle, const QUrl& pageAddress, const QUrl& mediaAddress) {
  if (m_status.state != State::Completed || m_audio) return;
  m_audio = new AudioSaver(m_status.path, pageTitle, pageAddress, mediaAddress, this);
  connect(m_audio, &AudioSaver::checked, this, [this](bool hasAudio, const QString& noAudio) {
    m_audioButton->setVisible(hasAudio);
    // Where the offer would be: why there is none.
    m_audioProblemLabel->setText(breakable(noAudio));
    m_audioProblemLabel->setVisible(!hasAudio && !noAudio.isEmpty());
  });
  connect(m_audio, &AudioSaver::helperFailed, this, [this](const QString& text) {
    m_audioProblemLabel->setText(text);  // a program's path, which breaks at its slashes
    m_audioProblemLabel->show();
  });
  connect(m_audio, &AudioSaver::progress, this, [this](int percent) {
    m_bar->setValue(percent);
    setStatusText(QStringLiteral("正在保存音频… %1%").arg(percent));
  });
  connect(m_audio, &AudioSaver::finished, this, [this](bool saved, bool cancelled, const QString& text) {
    m_bar->setValue(saved ? 100 : 0);
    setStatusText(text);
    m_cancelButton->hide();
    // A cancelled save may be tried again.
    m_audioButton->setVisible(cancelled);
    m_openFolderButton->show();
    m_closeButton->show();
  });
  connect(m_audio, &AudioSaver::finished, this, &DownloadWindow::reportAudioEnd);
}

void DownloadWindow::reportAudioEnd(bool saved, bool cancelled, const QString& text,
                                    const QString& savedPath) {
  const SaveEnd::Outcome outcome = saved       ? SaveEnd::Outcome::Saved
                                   : cancelled ? SaveEnd::Outcome::Cancelled
                                               : SaveEnd::Outcome::Failed;
  emit audioSaveEnded({SaveEnd::Kind::Audio, outcome, saved ? QFileInfo(savedPath).fileName() : fileName(),
                       m_folder, saved ? QString() : text});
}

bool DownloadWindow::isSavingAudio() const { return m_audio && m_audio->running(); }

void DownloadWindow::saveAudio() {
  if (!m_audio || isSavingAudio()) return;
  m_audioButton->hide();
  m_openFolderButton->hide();
  m_closeButton->hide();
  m_cancelButton->show();
  m_bar->setRange(0, 100);
  m_bar->setValue(0);
  setStatusText(QStringLiteral("正在保存音频…"));
  m_audio->save();
}

void DownloadWindow::openFolder() {
  if (sorvik::openFolder(m_folder)) return;
  // The path stays readable and selectable; it wraps where it may break, so
  // that the window keeps its width and grows instead.
  const QDir folder(m_folder);
  const auto where = [&folder](const QString& name) {
    return QDir::toNativeSeparators(folder.filePath(name));
  };
  QString text = QStringLiteral("找不到可以打开文件夹的程序。");
  if (m_status.state == State::Completed) text += QStringLiteral("文件在：%1").arg(where(m_status.fileName));
  if (!m_status.savedCopy.isEmpty()) {
    if (m_status.state == State::Completed) text += QLatin1Char('\n');
    text += QStringLiteral("已有的这首歌在：%1").arg(where(m_status.savedCopy));
  }
  m_folderLabel->setWordWrap(true);
  m_folderLabel->setText(breakable(text));
  m_folderLabel->setToolTip(plainToolTip(text));
}

void DownloadWindow::closeEvent(QCloseEvent* event) {
  if (isActive()) {
    const bool cancel = askToCancelDownloads(
        this, QStringLiteral("“%1”还在下载。要取消这个下载吗？取消会删除未完成的文件。").arg(fileName()));
    if (!cancel) {
      event->ignore();
      return;
    }
    if (isActive()) cancelDownload();
  }
  if (isSavingAudio()) {
    const bool cancel = askToCancelDownloads(
        this, QStringLiteral("正在保存“%1”的音频。要取消吗？取消会删除未完成的音频文件。").arg(fileName()));
    if (!cancel) {
      event->ignore();
      return;
    }
    m_audio->cancel();
  }
  event->accept();
}

}  // namespace sorvik
