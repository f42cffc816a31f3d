#pragma once
// The data-collector core `tuvodc`: the public interface of the shared library.
//
// A program loads the library by name from its own folder through
// CTuvoDcLoader (tuvodcloader.h) and talks to the single CTuvoDc:
//
//   CTuvoDcLoader core(programFolder);            // "<folder>/tuvodc"
//   core.load();                                  // resolves getDcInstance, destroyDcInstance
//   CTuvoDc *pDc = core.getInstance(&errorSink);  // builds the tree; loads tuvodchost
//   pDc->HandleRequest(client, "<GetDataElement><DataElementID>HostDevice</DataElementID></GetDataElement>");
//   ...                                           // client.HandleRequestFinished(answer) follows
//   core.unload();                                // destroyDcInstance, then unload
//
// Threads: every call, and every answer, happens in the one thread whose event
// loop serves the core (the GUI thread of the diagnostic tool). Requests are
// handled one at a time in arrival order; each gets exactly one answer, the
// fault answer CTuvoDcXMLInterfaceDefinitions::s_sFaultClient included (also
// for requests still queued when the instance is destroyed). A module that
// cannot be loaded below the root is reported through the error sink as
// "Unable to load library: " + module name, and the core keeps answering.
//
// Link TuvoDcFramework for CTuvoDcClient, CTuvoDcErrorSink and the request
// vocabulary; the core itself is reached through the library only.
#include <QString>
#include <QtGlobal>

#include "TuvoDc/TuvoDcFramework/tuvodcclient.h"
#include "TuvoDc/TuvoDcFramework/tuvodcerrorsink.h"
#include "TuvoDc/TuvoDcFramework/tuvodcxmlinterface.h"

class CTuvoDcImpl;

#if defined(TUVODC_BUILD_LIBRARY)
#define TUVODC_EXPORT Q_DECL_EXPORT
#else
#define TUVODC_EXPORT Q_DECL_IMPORT
#endif

// The virtual operations are defined here, in the header, and reach the
// library through two function pointers that its constructor fills: a client
// that loads the library at run time needs none of the library's symbols,
// however its compiler inlines or checks the calls.
class TUVODC_EXPORT CTuvoDc
{
public:
    CTuvoDc();
    virtual ~CTuvoDc() { m_pfnDestroy(*this); }
    CTuvoDc(const CTuvoDc &) = delete;
    CTuvoDc &operator=(const CTuvoDc &) = delete;

    // Queues the request; the answer comes through rClient.HandleRequestFinished,
    // inside this call when the tree answers at once, else later from the event loop.
    // The client must outlive its requests' answers.
    virtual void HandleRequest(CTuvoDcClient &rClient, const QString &rsRequest)
    {
        m_pfnEnqueue(*this, rClient, rsRequest);
    }

    // The single instance handed out by getDcInstance; null when there is none.
    static CTuvoDc *s_pDcMain;

private:
    static void DestroyImpl(CTuvoDc &rDc);
    static void EnqueueRequest(CTuvoDc &rDc, CTuvoDcClient &rClient, const QString &rsRequest);

    void (*m_pfnDestroy)(CTuvoDc &);
    void (*m_pfnEnqueue)(CTuvoDc &, CTuvoDcClient &, const QString &);
    CTuvoDcImpl *m_pImpl;
};

extern "C" {
// The single instance: created (storing the sink as the module's error sink)
// on the first call, returned unchanged on later calls, which ignore the sink.
TUVODC_EXPORT CTuvoDc *getDcInstance(CTuvoDcErrorSink *pErrorSink);
// Deletes the instance and forgets the sink; does nothing without an instance.
TUVODC_EXPORT void destroyDcInstance();
}

using TuvoDcGetInstanceFn = CTuvoDc *(*)(CTuvoDcErrorSink *);
using TuvoDcDestroyInstanceFn = void (*)();
