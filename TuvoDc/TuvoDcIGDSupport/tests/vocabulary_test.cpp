/*
 * Checks the IGD vocabulary: the size, order and distinctness of the All() lists, and the exact
 * texts of members whose spelling is easy to get wrong.
 */
#include <gtest/gtest.h>

#include <QSet>

#include "TuvoDc/TuvoDcIGDSupport/tuvodcigddefs.h"

using IDs = CTuvoDcIGDDataElementIDs;
using DDD = CTuvoDcIGDDDDDefinitions;
using IGD = CTuvoDcIGDDefinitions;

TEST(IGDVocabulary, EachSetHoldsItsTextsInOrder)
{
    // The third list has 141 texts, and some of them repeat. TransportedPPPConnection, for
    // example, appears both as a transport argument and as a plain result.
    EXPECT_EQ(IDs::All().count(), 41);
    EXPECT_EQ(DDD::All().count(), 11);
    EXPECT_EQ(IGD::All().count(), 141);
    EXPECT_EQ(IDs::All().first(), "WANConnectionDevice");
    EXPECT_EQ(IDs::All().last(), "ResponseErrorStatus");
    const QStringList ids = IDs::All();
    // Only the element IDs are checked for distinctness. Building a set drops repeats, so a
    // duplicate ID would make the set smaller than 41.
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).count(), 41) << "element IDs are distinct";
    EXPECT_EQ(DDD::All(), (QStringList{"TUVO.xml", "device", "deviceType", "deviceId", "UDN", "deviceList", "service",
                                       "serviceType", "serviceId", "controlURL", "serviceList"}));
}

TEST(IGDVocabulary, TextsThatAreEasyToGetWrong)
{
    // Each case pairs a member with the literal it must equal. EXPECT_EQ does not stop the test,
    // so the loop reports every mismatch, not just the first.
    struct Case { QString sMember; QString sExpected; };
    const Case cases[] = {
        {IDs::s_sElementIDLANDeviceIPNumberofEntries, "LANDeviceIPNumberofEntries"},  // lower-case "of"
        {IDs::s_sElementIDExternalDNSServerNumberOfEntries, "ExternalDNSServerNumberOfEntries"},
        {DDD::s_sDeviceDescriptionFile, "TUVO.xml"},
        {IGD::s_sNotImplemented, "_N/I_"},
        {IGD::s_sNotAvailable, "_N/A_"},
        {IGD::s_sDeviceTypeWANConnectionDevice, "urn:schemas-upnp-org:device:WANConnectionDevice:1"},
        {IGD::s_sServiceTypeLANEthernetLinkConfig, "urn:schemas-upnp-org:service:LANEthernetLinkConfig:1"},
        {IGD::s_sActionX_GetDeviceInfo, "X_GetDeviceInfo"},
        {IGD::s_sArgumentNewErrorredSeconds, "NewErrorredSeconds"},
        {IGD::s_sResultTransportedPPPConnection, "TransportedPPPConnection"},
        {IGD::s_sUPnPError501,
         "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode xmlns=\"\">501</errorCode>"
         "<errorDescription xmlns=\"\">Action failed</errorDescription></UPnPError>"},
        {IGD::s_sFaultCodeClient, "Client"},
        {IGD::s_sElementNameUPnPError, "UPnPError"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.sMember, c.sExpected);
}
