/*
 * Loads the built module through QPluginLoader and checks what a host can rely on: metadata, casts
 * by interface id, signal order, the life of the root object, and one load driven through the
 * interface. The slots share one loader, which initTestCase loads first. QtTest runs slots in
 * declaration order, so the last one works on the object created after singleGuardedInstance
 * deleted the first.
 */
#include <QJsonObject>
#include <QMetaMethod>
#include <QPluginLoader>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "MessageCenterInterface.h"

// An interface the module does not implement; castByIid uses it to show that a cast with a
// different id gives null.
class AnotherInterface
{
public:
    virtual ~AnotherInterface() = default;
};
// qobject_cast passes this string to qt_metacast, so the id decides the cast, and v3.5 must not
// match the module's v3.4.
Q_DECLARE_INTERFACE(AnotherInterface, "io.messagecenter.Qt.MessageCenter/v3.5")

class tst_PluginLoader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void metadata();
    void castByIid();
    void signalsInDeclarationOrder();
    void singleGuardedInstance();
    void connectsThroughGetQObjectPtr();

private:
    QPluginLoader m_loader{QStringLiteral(MC_PLUGIN_FILE)};
};

void tst_PluginLoader::initTestCase()
{
    QVERIFY2(m_loader.load(), qPrintable(m_loader.errorString()));
}

void tst_PluginLoader::metadata()
{
    const QJsonObject meta = m_loader.metaData();
    QCOMPARE(meta.value(QLatin1String("IID")).toString(), QStringLiteral(MessageCenterInterface_iid));
    // The literal backs up the check above, whose expected value comes from the header: a version
    // changed there and in the module alike would pass that one but fail here.
    QVERIFY(meta.value(QLatin1String("IID")).toString().endsWith(QLatin1String("Qt.MessageCenter/v3.4")));
    QCOMPARE(meta.value(QLatin1String("className")).toString(), QStringLiteral("CMessageManager"));
    QCOMPARE(meta.value(QLatin1String("MetaData")).toObject(), (QJsonObject{{QStringLiteral("ver"), QStringLiteral("3.8.5")}}));
}

void tst_PluginLoader::castByIid()
{
    QObject *root = m_loader.instance();
    QVERIFY(root);
    QVERIFY(qobject_cast<MessageCenterInterface *>(root));
    QVERIFY(!qobject_cast<AnotherInterface *>(root));
    QCOMPARE(root->qt_metacast("CMessageManager"), static_cast<void *>(root));
    // The interface part may lie at another address than the QObject part, so the expected pointer
    // comes from a cast, not from root itself.
    QCOMPARE(root->qt_metacast("MessageCenterInterface"), static_cast<void *>(qobject_cast<MessageCenterInterface *>(root)));
    QVERIFY(!root->qt_metacast(nullptr));
    QVERIFY(!root->qt_metacast("SomethingElse"));
}

void tst_PluginLoader::signalsInDeclarationOrder()
{
    const QMetaObject *meta = m_loader.instance()->metaObject();
    // Method indexes start with the inherited ones, so the first method after QObject's own has
    // this index.
    const int offset = QObject::staticMetaObject.methodCount();
    QCOMPARE(meta->methodCount() - offset, 3);
    QCOMPARE(meta->method(offset + 0).methodSignature(), QByteArray("signalNeedAutoPopup()"));
    QCOMPARE(meta->method(offset + 1).methodSignature(), QByteArray("signalUpdateStatusChanged()"));
    QCOMPARE(meta->method(offset + 2).methodSignature(), QByteArray("signalIsHasUnreadMessage(bool)"));
    QCOMPARE(meta->method(offset + 2).parameterNames(), QList<QByteArray>{"unread"});
    for (int i = offset; i < meta->methodCount(); ++i)
        QCOMPARE(meta->method(i).methodType(), QMetaMethod::Signal);
    QCOMPARE(meta->propertyCount(), QObject::staticMetaObject.propertyCount());
}

void tst_PluginLoader::singleGuardedInstance()
{
    QPointer<QObject> first = m_loader.instance();
    QVERIFY(first);
    QCOMPARE(m_loader.instance(), first.data());
    delete first.data();
    QVERIFY(first.isNull());
    // Qt's plug-in entry point guards its instance with a QPointer, so after the delete this call
    // creates a new object instead of returning a dangling pointer.
    QObject *second = m_loader.instance();
    QVERIFY(second);
    QVERIFY(qobject_cast<MessageCenterInterface *>(second));
}

void tst_PluginLoader::connectsThroughGetQObjectPtr()
{
    auto *iface = qobject_cast<MessageCenterInterface *>(m_loader.instance());
    QVERIFY(iface);
    QObject *object = iface->GetQObjectPtr();
    QCOMPARE(object, m_loader.instance());
    // SIGNAL() names are looked up at run time; isValid() below is false if the object has no such
    // signal.
    QSignalSpy unread(object, SIGNAL(signalIsHasUnreadMessage(bool)));
    QSignalSpy status(object, SIGNAL(signalUpdateStatusChanged()));
    QSignalSpy popup(object, SIGNAL(signalNeedAutoPopup()));
    QVERIFY(unread.isValid() && status.isValid() && popup.isValid());

    // Without url_config.ini every request fails: the load ends in the failure signal only.
    QTemporaryDir work;
    qApp->setProperty("record_guest_info", QStringLiteral("1"));
    qApp->setProperty("guest_uuid", QStringLiteral("guest"));
    iface->InitDir(work.path());
    iface->UpdateLanguage(QStringLiteral("English"));
    iface->UpdateRegisterState(0);
    iface->LoadMessage();
    // Runs the event loop until the signal arrives or the default five seconds pass; the zero
    // counts are read only after that, when the load has ended.
    QTRY_COMPARE(status.count(), 1);
    QCOMPARE(unread.count(), 0);
    QCOMPARE(popup.count(), 0);
}

QTEST_MAIN(tst_PluginLoader)
#include "tst_pluginloader.moc"
