// The parameter set as a host records it, through the fixture plug-in: every
// registered record against a table transcribed once from the set's own
// description, the disk ids, the fallbacks of the camera, film and device
// pop-ups, and a host that refuses an add.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include "ModuleHost.h"

namespace vorlance::plugin {
namespace {

using testhost::Host;
using testhost::ParamRecord;
using testing::load_module;
using testing::record_at;
using testing::set_fixture_lists;

// One line of the table. The value, min and max columns depend on the kind: a slider uses all
// three, a pop-up keeps its default item in value and its number of choices in min, and a checkbox
// uses only value.
struct Row {
    int32_t index = 0;
    int32_t disk_id = 0;
    char kind = 0;
    std::string label;
    double value = 0;
    double min = 0;
    double max = 0;
    int precision = 0;
    int32_t ui_flags = 0;
    int32_t flags = 0;
};

// Reads the tab-separated table, skipping empty lines and those starting with '#'. A file that
// cannot be opened yields no rows instead of an error, so callers have to check the count.
std::vector<Row> transcribed_rows() {
    std::ifstream in(std::string(VORLANCE_EFFECT_FIXTURES) + "/parameter_set.tsv");
    std::vector<Row> rows;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> cells;
        std::stringstream split(line);
        // An empty cell between two tabs is kept, but getline yields nothing after a final tab, so
        // a row whose last cell is empty has nine cells and is rejected below.
        for (std::string cell; std::getline(split, cell, '\t');) cells.push_back(cell);
        if (cells.size() != 10) throw std::runtime_error("bad row: " + line);
        Row r;
        r.index = std::stoi(cells[0]);
        r.disk_id = std::stoi(cells[1]);
        r.kind = cells[2].at(0);
        r.label = cells[3];
        r.value = std::stod(cells[4]);
        r.min = std::stod(cells[5]);
        r.max = std::stod(cells[6]);
        r.precision = std::stoi(cells[7]);
        // Both flag columns are hexadecimal, with or without a 0x prefix: "20" and "0x20" both
        // give 32.
        r.ui_flags = std::stoi(cells[8], nullptr, 16);
        r.flags = std::stoi(cells[9], nullptr, 16);
        rows.push_back(r);
    }
    return rows;
}

// Maps the table's kind letter to the host's parameter type. An unknown letter gives -1, so its
// row fails the type comparison instead of passing as one of these kinds.
int32_t type_of(char kind) {
    switch (kind) {
        case 'G':
            return PF_Param_GROUP_START;
        case 'E':
            return PF_Param_GROUP_END;
        case 'F':
            return PF_Param_FLOAT_SLIDER;
        case 'P':
            return PF_Param_POPUP;
        case 'C':
            return PF_Param_CHECKBOX;
        case 'B':
            return PF_Param_BUTTON;
    }
    return -1;
}

// The list sizes the table was written for. Pop-up counts, defaults and item texts depend on them,
// so a change here needs matching changes in the table and in the expected texts.
fixtures::ListSizes table_lists() {
    return {
        .sources = 7, .cameras = 2, .films = 3, .film_default = 2, .prints = 3, .devices = 2, .gates = 3, .shapes = 2};
}

// Gives each test a freshly registered effect. Tests call registration() for the set-up commands,
// and TearDown sends global set-down before checking that every acquired suite was released, which
// also covers the test whose parameter set-up fails.
class ParamSet : public ::testing::Test {
protected:
    void SetUp() override {
        library = load_module(VORLANCE_TAVREL_FIXTURE);
        host = std::make_unique<Host>(library);
        ASSERT_EQ(host->register_effect(), PF_Err_NONE);
    }
    void TearDown() override {
        host->global_setdown();
        EXPECT_TRUE(host->unreleased_suites().empty());
    }
    // Global set-up over lists of these sizes, then the parameter set-up.
    std::vector<ParamRecord> registration(const fixtures::ListSizes& sizes) {
        // The sizes must be in place before global set-up.
        set_fixture_lists(*library, sizes);
        // ASSERT_EQ needs a function returning void, so a failure here is recorded and the
        // parameter set-up still runs.
        EXPECT_EQ(host->global_setup().error, PF_Err_NONE);
        // Kept rather than checked here, because the refusal test expects an error.
        last = host->params_setup();
        return host->added_params();
    }
    // Declared before host, so that members being destroyed in reverse order keeps this reference
    // to the module until host is gone.
    std::shared_ptr<testhost::PluginLibrary> library;
    std::unique_ptr<Host> host;
    testhost::CommandResult last;
};

TEST_F(ParamSet, EveryRecordAsTranscribed) {
    const std::vector<Row> rows = transcribed_rows();
    ASSERT_EQ(rows.size(), 179u);
    const std::vector<ParamRecord> records = registration(table_lists());
    ASSERT_EQ(last.error, PF_Err_NONE);
    // One more than the 179 added records: the host counts its own input layer at index 0, which
    // is also why added parameters start at 1.
    EXPECT_EQ(last.out.num_params, 180);
    // Has to stop the test on a mismatch, since the loop below looks records up by the table's
    // indexes.
    ASSERT_EQ(records.size(), rows.size());
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "index " << row.index << " \"" << row.label << "\"");
        const ParamRecord& record = record_at(records, size_t(row.index));
        const PF_ParamDef& def = record.def();
        EXPECT_EQ(record.index_argument(), PF_ADD_PARAM_APPEND);
        EXPECT_EQ(def.disk_id, row.disk_id);
        EXPECT_EQ(def.param_type, type_of(row.kind));
        EXPECT_EQ(record.label(), row.label);
        EXPECT_EQ(def.ui_flags, row.ui_flags);
        EXPECT_EQ(def.flags, row.flags);
        EXPECT_EQ(def.ui_width, 0);
        EXPECT_EQ(def.ui_height, 0);
        EXPECT_EQ(def.change_flags, 0);
        // Only groups, sliders and pop-ups carry their label in the name field as well. The other
        // kinds must leave the name empty, although their label was already compared above.
        switch (row.kind) {
            case 'G':
            case 'F':
            case 'P':
                EXPECT_EQ(record.name(), row.label);
                break;
            default:
                EXPECT_EQ(record.name(), "");
        }
        if (row.kind == 'F') {
            const PF_FloatSliderDef& s = def.u.fs_d;
            // The slider's double holds a value that went through float. A table value of 0.1 is
            // expected as about 0.1000000015, so comparing with the plain double would fail.
            EXPECT_EQ(s.value, double(float(row.value)));
            EXPECT_EQ(s.default_value, float(row.value));
            EXPECT_EQ(s.valid_min, float(row.min));
            EXPECT_EQ(s.valid_max, float(row.max));
            EXPECT_EQ(s.slider_min, float(row.min));
            EXPECT_EQ(s.slider_max, float(row.max));
            EXPECT_EQ(s.precision, row.precision);
            EXPECT_EQ(s.display_flags, 0);
            EXPECT_EQ(s.slider_flags, 0u);
            EXPECT_EQ(s.curve_tolerance, 0.05f);
        } else if (row.kind == 'P') {
            EXPECT_EQ(def.u.pd.value, int32_t(row.value));
            EXPECT_EQ(def.u.pd.default_item, int16_t(row.value));
            EXPECT_EQ(def.u.pd.num_choices, int16_t(row.min));
        } else if (row.kind == 'C') {
            EXPECT_EQ(def.u.bd.value, int32_t(row.value));
            EXPECT_EQ(def.u.bd.default_value, uint8_t(row.value));
        } else if (row.kind == 'B') {
            EXPECT_EQ(def.u.button_d.value, 0);
        }
    }

    // The fixed and the catalogue items texts.
    EXPECT_EQ(record_at(records, 67).text(), "Negative | Positive");
    EXPECT_EQ(record_at(records, 68).text(), "Analogue | Digital (exp.)");
    EXPECT_EQ(record_at(records, 173).text(), "Small (17x17x17)|Normal (33x33x33)");
    for (const size_t profile : {59, 72, 86, 99, 122, 131})
        EXPECT_EQ(record_at(records, profile).text(), "Custom | P1 | P2");
    EXPECT_EQ(record_at(records, 33).text(), "Normal | Luma");
    EXPECT_EQ(record_at(records, 143).text(), "Negative | Positive | OFF");
    EXPECT_EQ(record_at(records, 144).text(), "Vertical | Horizontal");

    // Every name was copied with the host's string copy.
    size_t copies = 0;
    // rfind with position 0 can match only at the start, so this counts the calls that begin with
    // the prefix.
    for (const std::string& call : host->calls()) copies += call.rfind("utils.strcpy", 0) == 0;
    // 19 group starts, 92 sliders and 19 pop-ups have names.
    EXPECT_EQ(copies, 130u);
}

TEST_F(ParamSet, DiskIdsAreUnique) {
    const std::vector<ParamRecord> records = registration(table_lists());
    std::set<int32_t> ids;
    for (const ParamRecord& record : records)
        EXPECT_TRUE(ids.insert(record.def().disk_id).second) << record.def().disk_id;
    // Together with the insert checks this proves 179 distinct ids, and it also fails if nothing
    // was registered, when the loop would check nothing.
    EXPECT_EQ(ids.size(), 179u);
    // Disk ids do not follow the index, as 38 has 24 here. The host matches saved values to
    // parameters by disk id, so these must stay put when parameters are inserted or moved.
    EXPECT_EQ(record_at(records, 38).def().disk_id, 24);
    EXPECT_EQ(record_at(records, 60).def().disk_id, 42);
    EXPECT_EQ(record_at(records, 110).def().disk_id, 154);
    EXPECT_EQ(record_at(records, 115).def().disk_id, 159);
}

// Registers the set once per case. The camera pop-up has one item more than there are cameras, so
// two give three, while an empty camera or film list leaves the single fallback item. The device
// count has no such replacement and can be 0.
TEST_F(ParamSet, FallbacksOfTheProfileAndDevicePopups) {
    struct Case {
        const char* what;
        int32_t cameras, films, film_default, devices;
        // Camera: items, count, ui flags, flags; Film Profile: count, default,
        // ui flags, flags; Device: count, ui flags.
        const char* camera_items;
        int16_t camera_count;
        int32_t camera_ui, camera_flags;
        int16_t film_count, film_default_item;
        int32_t film_ui, film_flags;
        int16_t device_count;
        int32_t device_ui;
    };
    const char* fallback = "Load profiles & restart plugin";
    const Case cases[] = {
        {"no cameras, no films, one device", 0, 0, 1, 1, fallback, 1, 0x20, 0, 1, 1, 0x20, 0, 1, 0x20},
        {"one camera, films, two devices", 1, 4, 3, 2, "Camera not selected | Vendor / Model / Camera 1", 2, 0x20, 0x40,
         4, 3, 0, 0x40, 2, 0},
        {"no device", 2, 1, 1, 0, "Camera not selected | Vendor / Model / Camera 1 | Vendor / Model / Camera 2", 3,
         0x20, 0x40, 1, 1, 0, 0x40, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Sizes not named here keep the defaults of ListSizes.
        const fixtures::ListSizes sizes{
            .cameras = c.cameras, .films = c.films, .film_default = c.film_default, .devices = c.devices};
        const std::vector<ParamRecord> records = registration(sizes);
        ASSERT_EQ(records.size(), 179u);
        const PF_ParamDef& camera = record_at(records, 3).def();
        EXPECT_EQ(record_at(records, 3).text(), c.camera_items);
        EXPECT_EQ(camera.u.pd.num_choices, c.camera_count);
        EXPECT_EQ(camera.u.pd.default_item, 1);
        EXPECT_EQ(camera.ui_flags, c.camera_ui);
        EXPECT_EQ(camera.flags, c.camera_flags);
        const PF_ParamDef& film = record_at(records, 12).def();
        // The cases hold no film item texts, so the text is compared only where the fallback is
        // expected.
        if (c.films == 0) {
            EXPECT_EQ(record_at(records, 12).text(), fallback);
        }
        EXPECT_EQ(film.u.pd.num_choices, c.film_count);
        EXPECT_EQ(film.u.pd.default_item, c.film_default_item);
        EXPECT_EQ(film.u.pd.value, c.film_default_item);
        EXPECT_EQ(film.ui_flags, c.film_ui);
        EXPECT_EQ(film.flags, c.film_flags);
        const PF_ParamDef& device = record_at(records, 177).def();
        EXPECT_EQ(device.u.pd.num_choices, c.device_count);
        EXPECT_EQ(device.ui_flags, c.device_ui);
        EXPECT_EQ(device.flags, PF_ParamFlag_SUPERVISE);
        // Ends this case's set-up so that the next one starts again with its own sizes.
        host->global_setdown();
    }
}

// The slider must run from 0 to 100 even though the state's range has 100 as its min. Copying the
// state's bounds straight into the slider would break this.
TEST_F(ParamSet, FilmResolutionRunsUpwardAlthoughTheStateKeepsItReversed) {
    const std::vector<ParamRecord> records = registration(table_lists());
    const PF_FloatSliderDef& slider = record_at(records, 62).def().u.fs_d;
    EXPECT_EQ(slider.valid_min, 0.f);
    EXPECT_EQ(slider.valid_max, 100.f);
    EXPECT_EQ(slider.default_value, 75.f);
    EXPECT_EQ(State{}.grain_options.resolution_factor.min, 100.f);
}

TEST_F(ParamSet, AHostRefusingTheFiftiethAddEndsTheSetUp) {
    // Adds 1 to 49 succeed and the 50th returns 777, which must come back unchanged as the
    // command's error.
    host->refuse_add_param_from(50, 777);
    const std::vector<ParamRecord> records = registration(table_lists());
    EXPECT_EQ(last.error, 777);
    EXPECT_EQ(records.size(), 49u);
    // The parameter count stays 0 rather than reporting the 49 that were accepted.
    EXPECT_EQ(last.out.num_params, 0);
    size_t adds = 0;
    for (const std::string& call : host->calls()) adds += call.rfind("add_param", 0) == 0;
    // The refused add is logged too, so 50 calls against 49 records shows that nothing was tried
    // after the refusal.
    EXPECT_EQ(adds, 50u);
}

}  // namespace
}  // namespace vorlance::plugin
