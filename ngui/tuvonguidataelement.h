#pragma once
// Repository elements: named text values with a reference count and a change
// signal, shared by the main program and its plug-ins.
//
// Whoever gets an element from a repository owns one reference and calls
// release() once when done; addRef() takes another. The last release frees
// the element, also when its repository has gone meanwhile.
#include <QObject>
#include <QString>

class CTuvoNguiRepository;

class CTuvoNguiDataElement : public QObject
{
    Q_OBJECT

public:
    CTuvoNguiDataElement(const QString &rsName, const QString &rsValue, CTuvoNguiRepository *pOwner);
    ~CTuvoNguiDataElement() override;

    virtual QString getValue() const;
    virtual QString getName() const;
    virtual int addRef();
    virtual int release();
    virtual int refCount() const;
    virtual bool hasValue() const;

    // The repository is going: the element lives on until its last release.
    void detachFromOwner() { m_pOwner = nullptr; }
    CTuvoNguiRepository *owner() const { return m_pOwner; }

public slots:
    // Stores the text and signals it, every time, also when it is unchanged.
    virtual void setValue(const QString &rsValue);
    virtual void updateValue(const QString &rsValue);

signals:
    void value(const QString &rsValue);

protected:
    QString m_sName;
    QString m_sValue;
    int m_iRefCount = 1;
    CTuvoNguiRepository *m_pOwner;
};

// An element of a polled repository ("Dc."): its value comes from polls.
class CTuvoNguiDataElementPolling : public CTuvoNguiDataElement
{
    Q_OBJECT

public:
    using CTuvoNguiDataElement::CTuvoNguiDataElement;

    // Whether a poll has brought a value yet.
    bool hasValue() const override { return m_bPolled; }

public slots:
    // Sent to the data source; the value changes when the next poll brings it.
    void setValue(const QString &rsValue) override;
    // A poll result: signalled only when it differs from the value held.
    void updateValue(const QString &rsValue) override;

private:
    bool m_bPolled = false;
};
