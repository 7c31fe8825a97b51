#pragma once

#include <vector>

#include "ui/CStyleDialog.h"
#include "ui/RQCAdvPushDialogUI.h"

class QListView;
class AnchorModel;
struct STMessageInfo;

/**
 * The window bench's anchor: the same messages in a QListView with a list model and a
 * delegate that paints the row (icon, title elided over two lines, date, unread dot), in the
 * window's own frame and pages (its form, the list view in the scroll area's place, as wide),
 * pixel-scrolled by the same steps, the chosen message's text in the detail pane.
 */
class AnchorWindow : public CStyleDialog
{
public:
    /// rowHeight: the window's row height, so that both lists hold as many rows a page.
    AnchorWindow(const std::vector<STMessageInfo> &messages, int rowHeight, QWidget *parent);
    ~AnchorWindow() override;

    QListView *list() const { return m_pList; }
    int rowCount() const;
    /// Scrolls the row into view and makes it the current one, as a click does.
    void scrollToRow(int row);
    void chooseRow(int row);
    /// A reload while the window is open: the model takes the new list at once.
    void reload(const std::vector<STMessageInfo> &messages);

private:
    AnchorModel *m_pModel = nullptr;
    RQUI::RQCAdvPushDialogUI m_ui;
    QListView *m_pList = nullptr;
};
