#pragma once

#include <QObject>

#include "ui/CAccessibleTexts.h"

class CAdvPushDialog;
class QEvent;
class QLabel;
class QWidget;

/**
 * What the message center window gives keyboard and screen reader users beside its own
 * behaviour: the platform's close shortcut, the focus moved to a page's text when that
 * page shows (so that a screen reader reads it), the names of the window and its list,
 * and the words spoken for rows and links. A child of the window it serves.
 */
class CAdvPushDialogAccess : public QObject
{
    Q_OBJECT

public:
    explicit CAdvPushDialogAccess(CAdvPushDialog *dialog);
    ~CAdvPushDialogAccess() override;

    /// The helper of the window that holds widget; null outside a message center window.
    static CAdvPushDialogAccess *Of(const QWidget *widget);
    /// The spoken words of the window that holds widget; English outside one.
    static const CAccessibleTexts &TextsOf(const QWidget *widget);

    /// Reads the spoken words of the language and names the window and its list with them.
    void SetLanguage(const QString &language);
    const CAccessibleTexts &texts() const { return m_texts; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyNames();
    void onPageShown(int index);
    QLabel *pageText(int index) const;

    CAdvPushDialog *m_pDialog = nullptr;
    CAccessibleTexts m_texts;
};
