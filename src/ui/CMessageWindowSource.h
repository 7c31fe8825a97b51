#pragma once

#include <functional>
#include <vector>

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QNetworkAccessManager;
struct STMessageInfo;

/**
 * What the message window reads of the list it shows, and the two things it reports back:
 * a message read and a usage event. The manager implements it; the window holds it through
 * GuardedWindowSource, as the host may delete the manager while the window is open.
 * GUI thread only.
 */
class CMessageWindowSource
{
public:
    virtual ~CMessageWindowSource() = default;

    /// The object the source lives in; its destruction ends the source.
    virtual QObject *sourceObject() = 0;
    /// Calls onChange in context whenever the list or its load state changes.
    virtual QMetaObject::Connection connectListChanged(QObject *context, const std::function<void()> &onChange) = 0;

    virtual int loadState() const = 0;
    virtual const std::vector<STMessageInfo> &messages() const = 0;
    /// Changes at the end of every load; the window keeps the one its rows show.
    virtual quint64 listGeneration() const = 0;
    /// False once a load has ended since generation was read.
    virtual bool isCurrentList(quint64 generation) const = 0;
    /// The record at index of the list of generation; null once a load has ended since.
    virtual const STMessageInfo *messageAt(quint64 generation, int index) const = 0;
    /// The language the window's texts are in; right to left when rtlLanguages() holds it.
    virtual QString language() const = 0;
    virtual const QStringList &rtlLanguages() const = 0;
    /// Where the window fetches its icons and pictures.
    virtual QNetworkAccessManager *networkManager() const = 0;
    virtual QString msgUrl() const = 0;
    virtual QString memberToken() const = 0;

    /// The window reports a message read.
    virtual void MarkMessageRead(int id) = 0;
    /// Whether the message is read, as the source holds it; the rows show this.
    virtual bool isMessageRead(int id) const = 0;
    /// The window reports a usage event.
    virtual void SendMCListTag(const QString &label, const QString &action, const QString &module) = 0;

protected:
    CMessageWindowSource() = default;
    CMessageWindowSource(const CMessageWindowSource &) = default;
    CMessageWindowSource &operator=(const CMessageWindowSource &) = default;
};

/// A source that reads as null once its object is gone, as a QPointer would.
class GuardedWindowSource
{
public:
    explicit GuardedWindowSource(CMessageWindowSource *source)
        : m_pSource(source)
        , m_pObject(source ? source->sourceObject() : nullptr)
    {
    }

    CMessageWindowSource *get() const { return m_pObject.isNull() ? nullptr : m_pSource; }
    QObject *object() const { return m_pObject.data(); }
    CMessageWindowSource *operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    CMessageWindowSource *m_pSource;
    QPointer<QObject> m_pObject;
};
