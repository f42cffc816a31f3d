#pragma once
// CObject: the QObject base of every Qt class of the router access library.
//
// It counts the emissions of its own signals that are in progress, so that an
// object can be freed from inside a slot connected to one of its signals:
// deleteWhenSafe() defers the deletion to the event loop while an emission is
// running and deletes at once otherwise. The count follows every signal the
// object emits (its own and those it inherits) without any help from the
// derived class: plain `emit` is enough.
#include <QObject>

class CObject : public QObject
{
    Q_OBJECT

public:
    explicit CObject(QObject *parent = nullptr, const char *name = nullptr);
    ~CObject() override;

    // Deletes the object now, or later from the event loop when called while
    // one of its signals is being emitted. A second call before the deferred
    // deletion does nothing.
    void deleteWhenSafe();

    // Emissions of this object's signals now in progress.
    int emissionDepth() const { return m_emissionDepth; }
    bool isDeletePending() const { return m_deletePending; }

private:
    friend struct CObjectEmissionTracker;
    int m_emissionDepth = 0;
    bool m_deletePending = false;
};
