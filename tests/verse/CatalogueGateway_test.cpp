/*
 * Checks that the offline catalogue answers queries with empty results instead of failing, and
 * fixes the wording of its status text.
 */
#include "core/verse/CatalogueGateway.h"

#include <gtest/gtest.h>

using namespace tavro::app;

TEST (OfflineCatalogueGateway, IsNeverSignedInAndFindsNothingForAnyId)
{
    const OfflineCatalogueGateway offline;
    // Called through a const reference to the base class, the way code that knows only the
    // interface would use it.
    const CatalogueGateway& catalogue = offline;

    EXPECT_FALSE (catalogue.isAvailable());
    EXPECT_FALSE (catalogue.isSignedIn());
    EXPECT_TRUE (catalogue.search ("anything", 50).empty());

    // The demonstration feed's ids included: those shares keep the rights basis they were stored with.
    for (const std::string id : { "kv-demo-001", "kv-demo-003", "", "any-id" })
    {
        SCOPED_TRACE (id);
        EXPECT_FALSE (catalogue.trackByCloudId (id).has_value());
        EXPECT_FALSE (catalogue.playableReference (id).has_value());
    }
}

TEST (OfflineCatalogueGateway, ExplainsThatTheCatalogueArrivesLater)
{
    // The forthcoming page's test expects the same sentence, so change both together.
    EXPECT_EQ (OfflineCatalogueGateway().statusText(),
               "The Korvane Didir catalogue arrives in a later release. My Tavro works without an account, and always will.");
}
