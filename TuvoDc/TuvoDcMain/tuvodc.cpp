/*
 * Library side of CTuvoDc: the constructor points the header's two function pointers at this
 * file's static functions and owns a CTuvoDcImpl. The C entry points create and destroy the one
 * shared instance kept in s_pDcMain.
 */
#include "TuvoDc/TuvoDcMain/tuvodc.h"

#include "TuvoDc/TuvoDcFramework/tuvodcdefs.h"
#include "TuvoDc/TuvoDcMain/tuvodcimpl.h"

CTuvoDc *CTuvoDc::s_pDcMain = nullptr;

CTuvoDc::CTuvoDc()
    : m_pfnDestroy(&CTuvoDc::DestroyImpl), m_pfnEnqueue(&CTuvoDc::EnqueueRequest), m_pImpl(new CTuvoDcImpl)
{
    TUVODC_ASSERT(0 != m_pImpl);
}

void CTuvoDc::DestroyImpl(CTuvoDc &rDc)
{
    TUVODC_ASSERT(0 != rDc.m_pImpl);
    delete rDc.m_pImpl;
    rDc.m_pImpl = nullptr;
}

void CTuvoDc::EnqueueRequest(CTuvoDc &rDc, CTuvoDcClient &rClient, const QString &rsRequest)
{
    TUVODC_ASSERT(0 != rDc.m_pImpl);
    if (rDc.m_pImpl)
        rDc.m_pImpl->HandleRequest(rClient, rsRequest);
}

extern "C" CTuvoDc *getDcInstance(CTuvoDcErrorSink *pErrorSink)
{
    if (CTuvoDc::s_pDcMain)
        return CTuvoDc::s_pDcMain;
    SetDcErrorSink(pErrorSink);  // before the tree loads the host collector
    CTuvoDc::s_pDcMain = new CTuvoDc;
    TUVODC_ASSERT(0 != CTuvoDc::s_pDcMain);
    return CTuvoDc::s_pDcMain;
}

extern "C" void destroyDcInstance()
{
    if (!CTuvoDc::s_pDcMain)
        return;
    CTuvoDc *pDc = CTuvoDc::s_pDcMain;
    // Deleting runs ~CTuvoDc, which deletes the impl through m_pfnDestroy. The sink is cleared
    // only afterwards, so reports made while the impl is torn down still reach it.
    delete pDc;
    CTuvoDc::s_pDcMain = nullptr;
    SetDcErrorSink(nullptr);
}
