// The geocoding services' stand-in: the Nominatim and Mapbox forms over its small table, refusals
// of what those services refuse, and the hook that forces a reply.
#include "test_support.hpp"

using namespace velnor::ds;
using namespace velnor::ds::testing;

// Coordinates go in as numbers in the query and come back as strings, which is the form Nominatim
// uses.
TEST(Geocoder, NominatimSearchAndReverse) {
    TestService svc;
    auto r = svc.get("/geocoder/nominatim/search?format=jsonv2&q=berlin&limit=10&addressdetails=1");
    ASSERT_EQ(r.status, 200u) << r.body;
    ASSERT_TRUE(r.json_body.is_array());
    ASSERT_EQ(r.json_body.size(), 2u);  // two near-equal places: the client counts them as one
    EXPECT_EQ(r.json_body[0]["display_name"], "Berlin, Deutschland");
    EXPECT_TRUE(r.json_body[0]["lat"].is_string());
    // The same search found two places above, so the limit is what cuts it to one.
    EXPECT_EQ(svc.get("/geocoder/nominatim/search?q=berlin&limit=1").json_body.size(), 1u);
    // An unknown place gives an empty list.
    EXPECT_EQ(svc.get("/geocoder/nominatim/search?q=nowhere").json_body.size(), 0u);

    // The point is rounded to two decimals and still resolves to Paris, so an exact match is not
    // needed.
    auto rev = svc.get("/geocoder/nominatim/reverse?format=jsonv2&lat=48.85&lon=2.35&zoom=18");
    ASSERT_EQ(rev.status, 200u);
    EXPECT_EQ(rev.json_body["display_name"], "Paris, Île-de-France, France");
    EXPECT_EQ(svc.get("/geocoder/nominatim/reverse?lat=abc&lon=1").status, 400u);
}

TEST(Geocoder, MapboxPlacesNeedATokenAndReadCoordinatesInThePath) {
    TestService svc;
    EXPECT_EQ(svc.get("/geocoder/mapbox/geocoding/v5/mapbox.places/Paris.json").status, 401u);
    auto r = svc.get("/geocoder/mapbox/geocoding/v5/mapbox.places/France.json?access_token=t&limit=5");
    ASSERT_EQ(r.status, 200u) << r.body;
    ASSERT_EQ(r.json_body["features"].size(), 1u);
    // Mapbox puts longitude first, so index 0 is the longitude of Paris, about 2.35.
    EXPECT_EQ(r.json_body["features"][0]["center"][0], 2.352222);
    // %2C is an encoded comma. The path reads longitude 13.40, latitude 52.52, which is Berlin;
    // swapped, it would be another place.
    auto rev = svc.get("/geocoder/mapbox/geocoding/v5/mapbox.places/13.40%2C52.52.json?access_token=t&limit=1");
    ASSERT_EQ(rev.json_body["features"].size(), 1u);
    EXPECT_EQ(rev.json_body["features"][0]["text"], "Berlin");
    EXPECT_EQ(svc.call("POST", "/geocoder/nominatim/search").status, 405u);
}

TEST(Geocoder, HookForcesStatusAndBodyUntilCleared) {
    TestService svc;
    // The forced reply replaces a search that would otherwise succeed, body included.
    ASSERT_EQ(svc.post("/__test/geocoder", {{"status", 503}, {"body", "busy"}}).status, 200u);
    auto r = svc.get("/geocoder/nominatim/search?q=berlin");
    EXPECT_EQ(r.status, 503u);
    EXPECT_EQ(r.body, "busy");
    // Status 0 clears the forced reply, and the same search works again.
    svc.post("/__test/geocoder", {{"status", 0}});
    EXPECT_EQ(svc.get("/geocoder/nominatim/search?q=berlin").status, 200u);
    TestService other;
    EXPECT_EQ(other.get("/geocoder/nominatim/search?q=berlin").status, 200u);
}
