// The camera catalogue: its records and rows, and the three queries over a
// database whose rows the sqlite3 command writes.

#include "vorlance/user/camera/Catalogue.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "SqliteCli.h"
#include "TestDir.h"
#include "TestEnv.h"
#include "vorlance/user/camera/ProfileStorage.h"

namespace vorlance::camera {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::camera::camera_db_name;
using platform::camera::ProfileStorage;
using vorlance::testing::ScopedEnv;
using vorlance::testing::sqlite3_cli;

// MessagePack is the form in which the data columns hold a record, so the helper goes straight
// from a JSON record to a literal that can be spliced into an INSERT or UPDATE.
std::string blob_of(const json& record) {
    return vorlance::testing::sql_blob(json::to_msgpack(record));
}

TEST(CameraCatalogue, RecordsFromJson) {
    // The vendor has all of its keys set, which is what lets the conversion back compare equal to
    // the input: a key left out here would come back with its default.
    const json vendor = {{"id", "v"}, {"name", "Vendor"}, {"caption", "The Vendor"}, {"description", "d"}};
    EXPECT_EQ(camera_vendor_from_json(vendor), (VendorRecord{"v", "Vendor", "The Vendor", "d"}));
    EXPECT_EQ(camera_vendor_to_json(camera_vendor_from_json(vendor)), vendor);
    const json model = {
        {"id", "m"},       {"name", "M"}, {"caption", "Model M"}, {"description", ""}, {"formats", {"f1", "f2"}},
        {"vendor_id", "v"}};
    EXPECT_EQ(camera_model_from_json(model), (ModelRecord{"m", "M", "Model M", "", {"f1", "f2"}, "v"}));
    EXPECT_EQ(camera_model_to_json(camera_model_from_json(model)), model);

    // Not an object, or keys absent or of another spelling: the defaults.
    EXPECT_EQ(camera_model_from_json(json::array({1, 2})), ModelRecord{});
    // Keys are matched by exact spelling: "ID" does not fill id, which stays empty, while
    // "caption" in the same object is still taken.
    EXPECT_EQ(camera_model_from_json(json{{"ID", "x"}, {"caption", "only"}}),
              (ModelRecord{"", "", "only", "", {}, ""}));
    // No formats must be written as an empty array rather than as null, because the reader rejects
    // a formats value that is not an array of strings.
    EXPECT_EQ(camera_model_to_json(ModelRecord{}).at("formats"), json::array());

    // A key that is absent gives its default, but one that is present with the wrong type throws,
    // null included. In {"f1", 2} the first element is fine and the second still fails the whole
    // record.
    for (const json& wrong : {json{{"name", 7}}, json{{"caption", nullptr}}, json{{"formats", 3}},
                              json{{"formats", {"f1", 2}}}, json{{"vendor_id", false}}}) {
        SCOPED_TRACE(wrong.dump());
        EXPECT_THROW(camera_model_from_json(wrong), json::type_error);
    }
    EXPECT_THROW(camera_vendor_from_json(json{{"id", 1}}), json::type_error);
}

TEST(CameraCatalogue, RowsFromRecordsAndCopies) {
    const VendorRecord vendor{"v", "Vendor", "The Vendor", "d"};
    // The row is stamped inside the call, so the test brackets it: updated_at may be neither
    // before this reading nor after the one taken below.
    const int64_t before = std::time(nullptr);
    const VendorRow row = camera_vendor_row(vendor);
    EXPECT_EQ(row.id, "v");
    EXPECT_EQ(row.name, "Vendor");
    EXPECT_FALSE(row.is_published);
    EXPECT_GE(row.updated_at, before);
    EXPECT_LE(row.updated_at, int64_t(std::time(nullptr)));
    // The blob holds the whole record, so caption and description survive although the row is only
    // checked for id and name as fields.
    EXPECT_EQ(json::from_msgpack(row.data), camera_vendor_to_json(vendor));

    const ModelRecord model{"m", "Model", "The Model", "", {"f"}, "v"};
    const ModelRow model_row = camera_model_row(model);
    EXPECT_EQ(model_row.vendor_id, "v");
    EXPECT_EQ(json::from_msgpack(model_row.data), camera_model_to_json(model));

    // A copy of a row read from the database is that row, published flag,
    // time and all, so writing it back changes nothing.
    VendorRow stored = row;
    // These columns are made to disagree with the blob on purpose: its record still says "Vendor".
    // The copy must keep the column values and the rebuilt row must not, so the two paths cannot
    // be mistaken for each other.
    stored.is_published = true;
    stored.updated_at = 1000;
    stored.name = "Vendor (column)";
    const VendorRow copy = stored;
    EXPECT_EQ(copy, stored);
    ModelRow stored_model = model_row;
    stored_model.is_published = true;
    const ModelRow model_copy = stored_model;
    EXPECT_TRUE(model_copy.is_published);

    // Rebuilding from "data" is the builder's: the stored record's names, now,
    // not published.
    const VendorRow rebuilt = camera_vendor_row_from_data(stored);
    // The name comes out of the blob, not out of the "Vendor (column)" field, and the old time of
    // 1000 gives way to the current one.
    EXPECT_EQ(rebuilt.name, "Vendor");
    EXPECT_FALSE(rebuilt.is_published);
    EXPECT_GE(rebuilt.updated_at, before);
    EXPECT_EQ(camera_model_row_from_data(stored_model).vendor_id, "v");
    // Without its last byte the MessagePack record ends inside its final value, so rebuilding has
    // to throw instead of returning a row with part of the fields.
    VendorRow broken = stored;
    broken.data.pop_back();
    EXPECT_THROW(camera_vendor_row_from_data(broken), std::exception);
}

// A camera database with a small catalogue, written with the sqlite3 command
// into the schema a storage made.
class CameraCatalogueQueries : public ::testing::Test {
protected:
    void SetUp() override {
        base = vorlance::testing::fresh_test_dir();
        make_database("catalogue");
    }

    // A storage makes the schema of a path once per process, so every
    // database of a case is in a folder of its own.
    void make_database(const std::string& folder) {
        dir = base / folder;
        fs::create_directories(dir);
        // The temporary storage is opened writable to create the schema and is destroyed at the
        // end of this statement, before the sqlite3 command writes to the same file.
        ProfileStorage(dir.string(), false);
        db = dir / camera_db_name;
        // Rows go in out of name order, so a listing that did not sort would show. "Alpha" and
        // "alpha" differ only in case, and "Zulu" is the unpublished one.
        sql("INSERT INTO vendors (id, name, is_published, updated_at, data) VALUES " + vendor_row("vb", "beta", 1) +
            ", " + vendor_row("va", "Alpha", 1) + ", " + vendor_row("vz", "Zulu", 0) + ", " +
            vendor_row("vn", "alpha", 1) + ";");
        sql("INSERT INTO models (id, name, vendor_id, is_published, updated_at, data) VALUES " +
            model_row("m2", "Two", "va", 1) + ", " + model_row("m1", "One", "va", 1) + ", " +
            model_row("m3", "Three", "va", 0) + ", " + model_row("mb", "B1", "vb", 1) + ";");
        // Each row after the first is there to fall to one condition: p-709 to a minimum version
        // above 900, p-raw to the published flag, p-photo to the video flag and p-other to the
        // model.
        sql("INSERT INTO profiles (id, hash, caption, is_published, is_video_enabled, is_photo_enabled, db_version, "
            "updated_at, vendor_id, model_id, format_id, revision, data) VALUES " +
            profile_row("p-log", "Log C", "va", "m1", 1, 1, 1200) + ", " +
            profile_row("p-709", "Rec 709", "va", "m1", 1, 1, 900) + ", " +
            profile_row("p-raw", "Raw", "va", "m1", 0, 1, 1200) + ", " +
            profile_row("p-photo", "Photo only", "va", "m1", 1, 0, 1200) + ", " +
            profile_row("p-other", "Other model", "va", "m2", 1, 1, 1200) + ";");
    }

    // Errors are looked for in the command's output. The check is an EXPECT because an ASSERT
    // cannot be used in a function that returns a value, so a test goes on after a failed
    // statement.
    std::string sql(const std::string& text) {
        const std::string out = sqlite3_cli(db, text);
        EXPECT_EQ(out.find("Error"), std::string::npos) << out;
        return out;
    }
    // Values are put between quotes without escaping, so ids and names must not contain a single
    // quote. The id and name go into both the columns and the blob.
    static std::string vendor_row(const std::string& id, const std::string& name, int published) {
        return "('" + id + "', '" + name + "', " + std::to_string(published) + ", 0, " +
               blob_of({{"id", id}, {"name", name}, {"caption", "Caption " + name}, {"description", ""}}) + ")";
    }
    static std::string model_row(const std::string& id, const std::string& name, const std::string& vendor,
                                 int published) {
        return "('" + id + "', '" + name + "', '" + vendor + "', " + std::to_string(published) + ", 0, " +
               blob_of({{"id", id}, {"name", name}, {"caption", name}, {"formats", {"f"}}, {"vendor_id", vendor}}) +
               ")";
    }
    // The profile id doubles as format id and as the end of the local path: "p-log" gives
    // "/LUTs/camera/p-log", which the listing test expects back.
    static std::string profile_row(const std::string& id, const std::string& caption, const std::string& vendor,
                                   const std::string& model, int published, int video, int db_version) {
        const json record = {{"id", id},          {"caption", caption}, {"vendor_id", vendor},
                             {"model_id", model}, {"format_id", id},    {"local_path", "/LUTs/camera/" + id}};
        return "('" + id + "', 0, '" + caption + "', " + std::to_string(published) + ", " + std::to_string(video) +
               ", 1, " + std::to_string(db_version) + ", 0, '" + vendor + "', '" + model + "', '" + id + "', 1, " +
               blob_of(record) + ")";
    }

    // Keeps the order of the records, so comparing the result checks sorting as well as
    // membership. It takes any list whose elements have an id.
    static std::vector<std::string> ids(const auto& records) {
        std::vector<std::string> out;
        for (const auto& record : records) out.push_back(record.id);
        return out;
    }

    fs::path base;
    fs::path dir;
    fs::path db;
    // These two serve as query arguments. Their captions are empty, unlike the stored ones, so
    // they are not what a listing is expected to return.
    const VendorRecord va{"va", "Alpha", "", ""};
    const ModelRecord m1{"m1", "One", "", "", {}, "va"};
};

using Ids = std::vector<std::string>;

TEST_F(CameraCatalogueQueries, ListPublishedRowsInBinaryOrder) {
    // Pins the variable for this test, so the result does not depend on the environment the
    // program was started in.
    ScopedEnv test_mode("VORLANCE_TEST_MODE_PROFILES", nullptr);
    ProfileStorage storage(dir.string(), false);
    const auto vendors = storage.list_vendors();
    // "Alpha" < "alpha" < "beta": upper case first.
    EXPECT_EQ(ids(vendors), (Ids{"va", "vn", "vb"}));
    EXPECT_EQ(vendors.at(0), (VendorRecord{"va", "Alpha", "Caption Alpha", ""}));
    // m2 was inserted first, but "One" sorts before "Two". m3 is unpublished and mb belongs to the
    // other vendor.
    const auto models = storage.list_models(va);
    EXPECT_EQ(ids(models), (Ids{"m1", "m2"}));
    EXPECT_EQ(models.at(0).formats, Ids{"f"});
    // Only the vendor's id matters, not its other fields.
    EXPECT_EQ(ids(storage.list_models(VendorRecord{"vb", "", "", ""})), Ids{"mb"});
    EXPECT_TRUE(storage.list_models(VendorRecord{"nobody", "", "", ""}).empty());

    // The order is by caption, not id: "Log C" comes before "Rec 709", although "p-709" would sort
    // before "p-log". A version of -1 sets no lower limit, while 1000 below keeps the 1200 row and
    // drops the 900 one.
    const auto profiles = storage.list_profiles(va, m1, -1);
    EXPECT_EQ(ids(profiles), (Ids{"p-log", "p-709"}));
    EXPECT_EQ(profiles.at(0).caption, "Log C");
    EXPECT_EQ(profiles.at(0).local_path, "/LUTs/camera/p-log");
    EXPECT_EQ(ids(storage.list_profiles(va, m1, 1000)), Ids{"p-log"});
    EXPECT_EQ(ids(storage.list_profiles(va, ModelRecord{"m2", "", "", "", {}, ""}, -1)), Ids{"p-other"});
}

TEST_F(CameraCatalogueQueries, TestModeListsUnpublishedRowsButNeverVideoDisabledOnes) {
    ScopedEnv test_mode("VORLANCE_TEST_MODE_PROFILES", "");
    ProfileStorage storage(dir.string(), false);
    // In byte order "Zulu" comes before "alpha", so the unpublished vendor lands second and not
    // last.
    EXPECT_EQ(ids(storage.list_vendors()), (Ids{"va", "vz", "vn", "vb"}));
    EXPECT_EQ(ids(storage.list_models(va)), (Ids{"m1", "m3", "m2"}));
    // "Raw" sorts between "Log C" and "Rec 709". p-photo stays out although it is published,
    // because its video flag is 0.
    EXPECT_EQ(ids(storage.list_profiles(va, m1, -1)), (Ids{"p-log", "p-raw", "p-709"}));
}

// One row the listing cannot read empties the whole listing; the other
// listings go on.
TEST_F(CameraCatalogueQueries, OneBadRowEmptiesItsListing) {
    const json good = {{"id", "x"}, {"name", "x"}};
    std::vector<uint8_t> cut = json::to_msgpack(good);
    cut.pop_back();
    std::vector<uint8_t> trailing = json::to_msgpack(good);
    // The record before the extra byte is complete, so this case fails only if the reader insists
    // that the blob ends with the record.
    trailing.push_back(0);
    // The name also becomes the folder of the case's database, so names must differ. The data is
    // an SQL literal used as it stands. In the nesting case each 0x91 byte opens a MessagePack
    // array of one element, 200000 levels down.
    const struct {
        const char* name;
        std::string table;
        std::string data;
    } cases[] = {
        {"empty vendor blob", "vendors", "X''"},
        {"truncated vendor blob", "vendors", vorlance::testing::sql_blob(cut)},
        {"a byte after the vendor record", "vendors", vorlance::testing::sql_blob(trailing)},
        {"vendor data as text", "vendors", "'{\"id\": \"x\"}'"},
        {"vendor name not a string", "vendors", blob_of({{"id", "x"}, {"name", 5}})},
        {"vendor nested too deep", "vendors", vorlance::testing::sql_blob(std::vector<uint8_t>(200000, 0x91))},
        {"model formats a number", "models", blob_of({{"id", "x"}, {"formats", 3}})},
        {"model vendor id null", "models", blob_of({{"id", "x"}, {"vendor_id", nullptr}})},
        {"profile caption a number", "profiles", blob_of({{"id", "x"}, {"caption", 1}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each database starts with the good catalogue, so an empty listing can only come from the
        // added row. That row is published and hangs under va and m1, so the queries below do
        // select it.
        make_database(c.name);
        if (c.table == "vendors")
            sql("INSERT INTO vendors (id, name, is_published, updated_at, data) VALUES ('bad', 'b', 1, 0, " + c.data +
                ");");
        else if (c.table == "models")
            sql("INSERT INTO models (id, name, vendor_id, is_published, updated_at, data) VALUES ('bad', 'b', 'va', 1, "
                "0, " +
                c.data + ");");
        else
            sql("INSERT INTO profiles (id, hash, caption, is_published, is_video_enabled, db_version, vendor_id, "
                "model_id, format_id, revision, data) VALUES ('bad', 0, 'b', 1, 1, 1200, 'va', 'm1', 'bad', 1, " +
                c.data + ");");
        ProfileStorage storage(dir.string(), false);
        // Each line checks both directions: the listing of the spoiled table must be empty and the
        // other two must not be.
        EXPECT_EQ(storage.list_vendors().empty(), c.table == "vendors");
        EXPECT_EQ(storage.list_models(va).empty(), c.table == "models");
        EXPECT_EQ(storage.list_profiles(va, m1, -1).empty(), c.table == "profiles");
    }
}

TEST_F(CameraCatalogueQueries, AModelWithoutFormatsHasNone) {
    // Only the blob changes. The vendor_id column still says "va", so the query finds the model,
    // while the returned record has an empty vendor id because its fields are read from the blob.
    sql("UPDATE models SET data = " + blob_of({{"id", "m1"}, {"name", "One"}}) + " WHERE id = 'm1';");
    ProfileStorage storage(dir.string(), false);
    const auto models = storage.list_models(va);
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(models[0], (ModelRecord{"m1", "One", "", "", {}, ""}));
}

TEST(CameraCatalogueQueriesWithoutDatabase, GiveEmptyLists) {
    const fs::path dir = vorlance::testing::fresh_test_dir();
    // Read-only: the missing file is not created, and cannot be opened.
    ProfileStorage storage(dir.string(), true);
    EXPECT_TRUE(storage.list_vendors().empty());
    EXPECT_TRUE(storage.list_models(VendorRecord{}).empty());
    EXPECT_TRUE(storage.list_profiles(VendorRecord{}, ModelRecord{}, -1).empty());
    // Checked after the three queries, so a file created by the constructor or by a later attempt
    // to open it would both be noticed.
    EXPECT_FALSE(fs::exists(dir / camera_db_name));
}

}  // namespace
}  // namespace vorlance::camera
