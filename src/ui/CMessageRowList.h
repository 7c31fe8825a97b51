#pragma once

#include <functional>

#include <QList>
#include <QMultiHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QVector>

#include <utility>

class CMessageItem;
class CMessageListLayout;
class CPictureStore;
class QAbstractButton;
class QButtonGroup;
class QRect;
class QScrollArea;
class QWidget;
struct STMessageInfo;

/**
 * The rows of the message list. The first screenful is built at once and laid out by the
 * list's box; the rest is built a slice at a time between the GUI thread's events. From then
 * on the box only keeps the rows in order: the list places each row where the box would (top
 * down, at its own height, 12 px apart) and gives the box its height, because every pass of
 * the box costs every row, and each row shown or hidden would start one. Rows are shown only
 * near the part of the list in view, so that scrolling, moving and choosing cost the rows in
 * view. Rows are deleted a slice at a time.
 */
class CMessageRowList : public QObject
{
    Q_OBJECT

public:
    /// The record of message index in the list of generation, or null once that list is gone.
    using RecordOf = std::function<const STMessageInfo *(quint64 generation, int index)>;

    CMessageRowList(QScrollArea *area, CMessageListLayout *layout, CPictureStore *pictures, RecordOf recordOf,
                    QObject *parent);
    ~CMessageRowList() override;

    /// Rows for the message indexes of order, top down, from the list of generation: as many
    /// as screenHeight holds now, the rest in slices once StartSlices() is called.
    void Populate(const QVector<int> &order, quint64 generation, int screenHeight);
    /// Takes every row off the list and the screen at once; they are deleted a slice at a time.
    void Clear();
    /// Builds the rest of the rows, if any, from the next turns of the event loop.
    void StartSlices();
    void StopSlices();
    /// Stops building and deletes every row a slice at a time; released() follows.
    void Release();

    /// True while the rows show a list, the one of generation().
    bool isPopulated() const { return m_bPopulated; }
    quint64 generation() const { return m_nGeneration; }
    /// The rows, each with the index of its message as id.
    QButtonGroup *group() const { return m_buttonGroup; }
    /// The row just below (or above) row, brought into view when it was far from it; null
    /// at either end of the list.
    CMessageItem *rowNextTo(const CMessageItem *row, bool below);
    /// The rows showing message messageId (a list may hold a message under two push ids).
    QList<CMessageItem *> rowsOf(int messageId) const { return m_rowsByMessage.values(messageId); }
    /// The list that row belongs to, or null for a row outside any list.
    static CMessageRowList *ListOf(const QAbstractButton *row);

Q_SIGNALS:
    /// A row was pressed: the index of its message.
    void rowPressed(int id);
    /// The last row is deleted.
    void released();

private:
    QButtonGroup *newGroup();
    int firstScreenRows(int screenHeight) const;
    bool contentsShown() const;
    void buildRows(int count);
    CMessageItem *buildRow(const STMessageInfo &message, int index);
    void settleRow(int position);
    void buildNextSlice();
    void takeOverPlacing();
    void buildSlice();
    QRect slotOf(int position) const;
    void placeRow(int position);
    void placeFrom(int position);
    int rowsBottom() const;
    void updateListHeight();
    void placeShownRows();
    void updateShownRows();
    void showRow(int position);
    void hideRow(CMessageItem *row);
    /// True when row lies at least partly in the part of the list in view.
    bool isInView(const QWidget *row) const;
    static void dropRepaintRequests(QWidget *row);
    /// True when row lies among the rows shown near the view.
    bool isShownRange(const QWidget *row) const;
    /// The rows, as positions in m_vecRows, that lie at least partly between top and bottom.
    std::pair<int, int> rowsBetween(int top, int bottom) const;
    int positionOf(const CMessageItem *row) const;
    QList<QAbstractButton *> takeRows();
    void releaseNextSlice();
    void releaseRow(QAbstractButton *row);
    void requestPendingIcons();
    void requestIconOf(int id);
    void requestIcon(CMessageItem *row);

    QScrollArea *m_pArea;
    QWidget *m_pContents;
    CMessageListLayout *m_pLayout;
    CPictureStore *m_pPictures;
    RecordOf m_recordOf;
    QButtonGroup *m_buttonGroup = nullptr;

    // Message indexes of the rows from the top down, and how many of them are built.
    QVector<int> m_vecOrder;
    int m_nNextRow = 0;
    quint64 m_nGeneration = 0;
    bool m_bPopulated = false;
    // The built rows from the top down, and the top of each row's place; one more top, where
    // the next row goes. Kept while the list places its rows.
    QVector<CMessageItem *> m_vecRows;
    QVector<int> m_vecTops;
    // The built rows by the id of their message, so that marking one read costs its rows only.
    QMultiHash<int, CMessageItem *> m_rowsByMessage;
    bool m_bPlacing = false;
    // Rows shown, as positions [m_nShownBegin, m_nShownEnd); the others keep their place hidden.
    int m_nShownBegin = 0;
    int m_nShownEnd = 0;
    // A row out of that range kept shown while it has the keyboard focus.
    QPointer<CMessageItem> m_pFocusedRow;
    QTimer m_sliceTimer;
    // Icons are asked for from the first paint on; until then they wait, as rows from m_nIconsRequested.
    QTimer m_iconTimer;
    bool m_bIconsFlowing = false;
    int m_nIconsRequested = 0;
    // Rows among those waiting whose icons were asked for already, as they were chosen.
    QSet<CMessageItem *> m_iconsAhead;
    // Rows still to delete, top down.
    QList<QAbstractButton *> m_listReleasing;
    QTimer m_releaseTimer;
    // Rows deleted since the freed pages last went back to the system.
    int m_nDeletedSinceReturn = 0;
    bool m_bReleasing = false;
};
