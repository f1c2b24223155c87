/*
 * Shows the songs of a parsed list in a window of their own, lets the user tick them and has them
 * saved. Ticks and states live in the model, and the run lives in SongSaves, which is given that
 * same model; the window wires both to its controls. The download button hands the ticked rows to
 * the run, runningChanged then locks or frees the ticks, and a change in the model refreshes the
 * buttons. Closing during a run asks first, unless that run has already been told to stop.
 */
#include "window/song_list_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "browser/cancel_question.h"
#include "net/fetch_failure_text.h"
#include "window/song_list_model.h"
#include "window/song_saves.h"

namespace sorvik {

namespace {

// The names measured for the window's width: enough to fit a list's
// names, few enough to stay quick for the longest list.
constexpr int kMeasuredNames = 2000;
// The share of the screen the window may take at most.
constexpr int kScreenShareNumerator = 4;
// Four fifths: a screen with 1920 by 1080 available allows at most 1536 by 864.
constexpr int kScreenShareDenominator = 5;

// Why the list may hold fewer songs than its pages do; empty when it holds
// them all.
QString listEndNote(const SongList& list) {
  switch (list.end) {
    case SongList::End::PageBound:
      return QStringLiteral("列表超过 %1 页，只列出了前 %1 页的歌曲").arg(kMaxListPages);
    case SongList::End::SongBound:
      return QStringLiteral("只列出了前 %1 首歌曲").arg(kMaxListSongs);
    case SongList::End::PageFailed: {
      // An error answer is told by its status, with a body or without, as
      // the parse tells it.
      const std::string reason = isErrorAnswer(list.status) ? errorAnswerText(list.status)
                                                            : std::string(fetchFailureText(list.failure));
      // With 3 pages read, page 4 is the one that failed. The three texts go in by a single arg()
      // call, so a percent sign with a digit inside the reason is not taken for another place to
      // fill.
      return QStringLiteral("第 %1 页没有读取（%2），只列出了前 %3 页的歌曲")
          .arg(QString::number(list.pagesRead + 1), QString::fromStdString(reason),
               QString::number(list.pagesRead));
    }
    case SongList::End::LastPage:
    case SongList::End::PageAgain:
    case SongList::End::Cancelled:
      break;
  }
  return {};
}

QPushButton* makeButton(QWidget* parent, const QString& objectName, const QString& caption) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(objectName);
  button->setAutoDefault(false);
  return button;
}

}  // namespace

SongListWindow::SongListWindow(const SongList& list, const std::vector<bool>& savedAlready,
                               SongSaveRoute route, QWidget* parent)
    : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("songListWindow"));
  setAttribute(Qt::WA_DeleteOnClose);
  // A list left open does not keep the program running once its main
  // window is closed.
  setAttribute(Qt::WA_QuitOnClose, false);
  // The order counts: the saves need the model, updateButtons reads the model, the saves and the
  // controls, and fitToContent measures the filled view. Both objects are children of the window
  // and are deleted with it.
  m_model = new SongListModel(list.songs, savedAlready, this);
  m_saves = new SongSaves(m_model, std::move(route), this);
  createControls(list);
  connect(m_saves, &SongSaves::runningChanged, this, &SongListWindow::showRunning);
  // This fires at each progress report as well as at a tick, so updateButtons has to stay cheap.
  connect(m_model, &SongListModel::dataChanged, this, &SongListWindow::updateButtons);
  updateButtons();
  fitToContent();
}

void SongListWindow::createControls(const SongList& list) {
  const QString title = QStringLiteral("本页列出 %1 首歌曲").arg(list.songs.size());
  setWindowTitle(title);
  m_headerLabel = new QLabel(title, this);
  m_headerLabel->setObjectName(QStringLiteral("headerLabel"));
  m_headerLabel->setTextFormat(Qt::PlainText);
  QFont bold = m_headerLabel->font();
  bold.setBold(true);
  m_headerLabel->setFont(bold);
  m_noteLabel = new QLabel(listEndNote(list), this);
  m_noteLabel->setObjectName(QStringLiteral("noteLabel"));
  m_noteLabel->setTextFormat(Qt::PlainText);
  m_noteLabel->setWordWrap(true);
  m_noteLabel->setVisible(!m_noteLabel->text().isEmpty());

  m_view = new QTableView(this);
  m_view->setObjectName(QStringLiteral("songView"));
  m_view->setModel(m_model);
  m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Ticking works all the same: the view's delegate toggles a check box through the model's
  // setData, without opening an editor.
  m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_view->setWordWrap(false);
  m_view->setAlternatingRowColors(true);
  // Rows of one height: a view of thousands never measures them.
  m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  m_view->verticalHeader()->setDefaultSectionSize(m_view->fontMetrics().height() + 8);
  QHeaderView* columns = m_view->horizontalHeader();
  columns->setStretchLastSection(false);
  // The columns can be set up only after setModel, as the header has no sections before it. The
  // name takes the width left over, and the user may drag the state column.
  columns->setSectionResizeMode(SongListModel::NameColumn, QHeaderView::Stretch);
  columns->setSectionResizeMode(SongListModel::StateColumn, QHeaderView::Interactive);
  // The sample is a typical failure; a longer reason can be read whole in the tool tip.
  columns->resizeSection(
      SongListModel::StateColumn,
      m_view->fontMetrics().horizontalAdvance(QStringLiteral("失败：服务器回答 HTTP 404")) + 16);

  m_selectAllButton = makeButton(this, QStringLiteral("selectAllButton"), QStringLiteral("全选"));
  m_selectNoneButton = makeButton(this, QStringLiteral("selectNoneButton"), QStringLiteral("全不选"));
  m_audioOnlyBox = new QCheckBox(QStringLiteral("只保存音频"), this);
  m_audioOnlyBox->setObjectName(QStringLiteral("audioOnlyBox"));
  m_audioOnlyBox->setToolTip(QStringLiteral("把每首歌曲的音频保存在视频旁边，保存后删除视频"));
  m_downloadButton = makeButton(this, QStringLiteral("downloadSelectedButton"), QStringLiteral("下载所选"));
  m_cancelButton = makeButton(this, QStringLiteral("cancelButton"), QStringLiteral("取消"));

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(m_selectAllButton);
  buttons->addWidget(m_selectNoneButton);
  buttons->addStretch();
  buttons->addWidget(m_audioOnlyBox);
  buttons->addWidget(m_downloadButton);
  buttons->addWidget(m_cancelButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_headerLabel);
  layout->addWidget(m_noteLabel);
  layout->addWidget(m_view);
  layout->addLayout(buttons);

  connect(m_selectAllButton, &QPushButton::clicked, this, [this] { m_model->setAllChecked(true); });
  connect(m_selectNoneButton, &QPushButton::clicked, this, [this] { m_model->setAllChecked(false); });
  connect(m_downloadButton, &QPushButton::clicked, this, &SongListWindow::downloadSelected);
  connect(m_cancelButton, &QPushButton::clicked, this, &SongListWindow::stopSaving);
}

// As large as the songs need, within a share of the screen: the table
// scrolls beyond.
void SongListWindow::fitToContent() {
  const QFontMetrics metrics = m_view->fontMetrics();
  int names = metrics.horizontalAdvance(QStringLiteral("歌曲"));
  const int measured = std::min(m_model->rowCount(), kMeasuredNames);
  for (int row = 0; row < measured; ++row) {
    // Read through the model, so that a song without a link text is measured by the address shown
    // in its place.
    const QString shown = m_model->index(row, SongListModel::NameColumn).data().toString();
    names = std::max(names, metrics.horizontalAdvance(shown));
  }
  const int frame = 2 * m_view->frameWidth();
  const int checkBox = style()->pixelMetric(QStyle::PM_IndicatorWidth) + 16;
  // The scroll bar's width is counted in even when none is needed, so that it takes no room from
  // the names. Ten rows of 24 pixels need a height of 240, plus the header and the frame.
  const QSize table(m_view->verticalHeader()->sizeHint().width() + checkBox + names +
                        m_view->horizontalHeader()->sectionSize(SongListModel::StateColumn) +
                        style()->pixelMetric(QStyle::PM_ScrollBarExtent) + frame,
                    m_view->horizontalHeader()->sizeHint().height() +
                        m_view->verticalHeader()->defaultSectionSize() * m_model->rowCount() + frame);
  // What the layout wants besides the table: only the height of the view's own hint is taken off,
  // and the margins stay in. So the table's width has the margins added below, while its height
  // does not.
  const QSize others = layout()->sizeHint() - QSize(0, m_view->sizeHint().height());
  const QMargins margins = layout()->contentsMargins();
  QSize wanted(std::max(others.width(), table.width() + margins.left() + margins.right()),
               others.height() + table.height());
  if (const QScreen* shown = screen())
    wanted =
        wanted.boundedTo(shown->availableGeometry().size() * kScreenShareNumerator / kScreenShareDenominator);
  resize(wanted);
}

bool SongListWindow::isSaving() const { return m_saves->isRunning(); }

void SongListWindow::stopSaving() {
  // Without a run the flag stays false, so that closing during a later run still asks.
  // Form1::confirmQuit calls this too, after its own question.
  m_stopping = m_saves->isRunning();
  m_saves->cancel();
}

void SongListWindow::downloadSelected() {
  // The rows and the audio choice are read at the click; both controls stay locked until the run
  // ends.
  m_saves->start(m_model->checkedRows(), m_audioOnlyBox->isChecked());
}

void SongListWindow::showRunning(bool running) {
  // The run has ended, so closing during the next one must ask again.
  if (!running) m_stopping = false;
  m_model->setChecksLocked(running);
  // Needed here as well, since setChecksLocked sends no signal when the lock does not change or
  // the list is empty.
  updateButtons();
}

void SongListWindow::updateButtons() {
  const bool running = m_saves->isRunning();
  m_selectAllButton->setEnabled(!running);
  m_selectNoneButton->setEnabled(!running);
  m_audioOnlyBox->setEnabled(!running);
  // A saved song loses its tick, so after a run that saved every song this stays disabled until
  // one is ticked again.
  m_downloadButton->setEnabled(!running && m_model->checkedCount() > 0);
  m_cancelButton->setEnabled(running);
}

// A run told to stop is not asked about again (quitting closes every window
// after its own question).
void SongListWindow::closeEvent(QCloseEvent* event) {
  if (isSaving() && !m_stopping) {
    const bool cancel =
        askToCancelDownloads(this, QStringLiteral("本页的歌曲还在保存。要取消吗？取消会删除未完成的文件。"));
    if (!cancel) {
      event->ignore();
      return;
    }
    // Accepting the close deletes the window, and the model and the saves with it, so the run is
    // cancelled first.
    stopSaving();
  }
  event->accept();
}

}  // namespace sorvik
