#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// One running clock for each user and display. The first start answers
// under a name; a later start finds it there, asks it to come forward and
// goes away, so that no second clock runs with its window on the first.
class SingleInstance final : public QObject
{
    Q_OBJECT

public:
    explicit SingleInstance(QString name, QObject *parent = nullptr);
    ~SingleInstance() override;
    Q_DISABLE_COPY_MOVE(SingleInstance)

    // Asks the instance that answers under the name to come forward; true
    // when it took the request. Otherwise this instance takes the name, so
    // that later starts reach it, and false is returned. A name left behind
    // by an instance that was killed is taken over.
    bool handOverToRunning();

    // Whether this instance answers under the name.
    bool isListening() const;

signals:
    // A later start asked this instance to come forward.
    void comeForwardRequested();

private:
    bool askRunning();
    bool listen();
    void readRequests();

    QString m_name;
    QLocalServer *m_server = nullptr;
};
