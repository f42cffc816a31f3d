#pragma once
// The client side of the data-collector core: whoever sends a request
// implements this interface and receives exactly one answer per request.
#include <QObject>
#include <QString>

class CTuvoDcClient : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

public slots:
    // The answer text of one request: a GetDataElementResponse, a
    // SetDataElementResponse or the fault answer.
    virtual void HandleRequestFinished(const QString &rsResponse) = 0;
};
