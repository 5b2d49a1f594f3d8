/*
 * Stands in for the game's UI so that the calls building and drawing the meter can be followed one
 * by one. The constructor puts a recording body behind each function's placeholder bytes and fills
 * in the global objects those functions are given. The static bodies share state through the
 * current fixture: what one call produces, such as the movie, the view or the scene, a later one
 * compares with its arguments, and a mismatch becomes a "wrong" entry in the call list instead of
 * stopping the test. The view has to be constructed before a test makes it ready, and invokes go
 * through the ready root.
 */
#pragma once
// The game's UI as the pressure meter's picture uses it, on the engine
// harness's fake image: the nineteen functions (the stand-in's placeholder
// bytes, then recording bodies), the movie store with its loader, the UI
// scene manager with its render targets and lock, and the ready movie root.
// A test shapes what the game gives (slots, memory, scenes, the path the
// movie answers), makes the view ready when it likes, and reads the calls.
//
// Part of the engine harness (engine_harness.h); one at a time.

#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "controls/modes/meter_view.h"
#include "controls/tests/engine_harness.h"
#include "standin/host/fake_image.h"
#include "standin/supported_build.h"

namespace mx::controls::testing {

// Where the fakes' game objects lie in the image's free room.
inline constexpr std::uint32_t FAKE_SCENE_MANAGER_RVA = 0xA410000;
// The scene manager's region ends here, 0x2000 bytes after its start. The fakes also hand out
// addresses inside that region: + 0x100 and + 0x400 as scenes, + 0x1800 as the store entry.
inline constexpr std::uint32_t FAKE_MOVIE_LOADER_RVA = 0xA412000;
inline constexpr std::uint32_t FAKE_RENDER_TARGETS_RVA = 0xA413000;
// Returned for whatever name is asked; taking a slot then expects this same number back.
inline constexpr std::uint32_t FAKE_METER_NAME_ID = 0x5A17;

class MeterFakes {
public:
    // ---- what the game gives ----------------------------------------------------
    bool movie_made = true;  // the movie maker accepts a file described right
    std::uint32_t slot = 7;  // the slot the store hands out; 0xFFFFFFFF: none
    bool entry_found = true;
    // Counts down with each successful allocation, and at 0 the allocator returns 0. With 2, two
    // calls succeed and the third fails, as do those after it until a test raises the number.
    std::size_t allocations_left = std::numeric_limits<std::size_t>::max();
    // What the scene lookup finds: nothing, the manager's own default scene, or a scene made
    // earlier. Adding the view expects a newly constructed scene for None and Default alike, and
    // the found one just for Existing.
    enum class Scene { None, Default, Existing } scene = Scene::None;
    std::string answering_path = "mx_draw";  // the path whose invoke runs; "" none
    bool result_to_release = false;          // invoke results carry a value to release
    bool recording = true;                   // benchmarks leave calls and texts unrecorded
    // The constructor copies this into the image, so changing the field afterwards does not reach
    // the image.
    std::uint32_t handle_base = 0x123;

    // ---- what the runtime asked ---------------------------------------------------
    std::vector<std::string> calls;
    std::vector<std::string> texts;  // every invoke's draw text, in order
    // These three are copies taken while the view is being constructed, so a test can read them
    // after the caller's own buffers are gone.
    std::uint8_t view_parameters[64] = {};
    std::uint64_t view_record_pair[2] = {};
    std::uint32_t view_record[3] = {};
    std::uint64_t descriptor = 0;
    // Addresses remembered from the calls that made or constructed each object, 0 until then.
    // Later calls are checked against them.
    std::uint64_t movie = 0, view = 0, scene_made = 0, component = 0;
    // Up on enter and down on leave, so balanced locking brings it back to 0. The fakes count
    // without blocking anyone.
    int lock_depth = 0;
    // Counted even when recording is off, so a benchmark can still tell how many draws arrived.
    std::uint64_t invokes = 0;

    // The fakes are plain functions called by address and get no object pointer, so they find
    // their fixture here. A second fixture would take over the calls of the first.
    static inline MeterFakes* current = nullptr;

    explicit MeterFakes(EngineHarness& h) : h_(h) {
        current = this;
        standin::FakeImage& image = *h.image;
        auto place = [&](std::uint32_t rva, auto fn) {
            for (const standin::StandinCode& code : standin::GAME_METER_CODE)
                if (code.rva == rva) {
                    image.place_bytes(rva, {code.bytes, code.length});
                    // The body goes directly behind the placeholder bytes and leaves them intact.
                    // With a length of 16, for instance, a function at 0x1000 gets its body at
                    // 0x1010.
                    image.place_function(rva + code.length, fn);
                    return;
                }
            std::abort();
        };
        namespace r = meter_rva;
        place(r::ALLOCATE, &allocate);
        place(r::DESCRIBE_MOVIE_FILE, &describe);
        place(r::MAKE_MOVIE, &make_movie);
        place(r::NAME_TO_ID, &name_to_id);
        place(r::TAKE_STORE_SLOT, &take_slot);
        place(r::STORE_ENTRY, &store_entry);
        place(r::PUT_MOVIE, &put_movie);
        place(r::CONSTRUCT_VIEW, &construct_view);
        place(r::FIND_SCENE, &find_scene);
        place(r::CONSTRUCT_SCENE, &construct_scene);
        place(r::ADD_VIEW, &add_view);
        place(r::REGISTER_SCENE, &register_scene);
        place(r::CONSTRUCT_COMPONENT, &construct_component);
        place(r::SHOW_COMPONENT, &show);
        place(r::HIDE_COMPONENT, &hide);
        place(r::ENTER_LOCK, &enter_lock);
        place(r::LEAVE_LOCK, &leave_lock);
        place(r::ROOT_INVOKE, &invoke);
        place(r::RELEASE_VALUE, &release);

        std::uint64_t base = image.base();
        // The store is an object lying in the image itself, so its class address is written
        // straight into it. The scene manager and the loader below are reached through pointers,
        // so their slots get the addresses of the fake objects.
        image.place<std::uint64_t>(r::MOVIE_STORE, base + r::MOVIE_STORE_CLASS);
        image.place<std::uint32_t>(r::MOVIE_STORE_HANDLE_BASE, handle_base);
        image.place<std::uint64_t>(r::SCENE_MANAGER, base + FAKE_SCENE_MANAGER_RVA);
        image.place<std::uint64_t>(r::MOVIE_LOADER, base + FAKE_MOVIE_LOADER_RVA);
        // Making a movie compares its first two arguments with this word and the 0x44 below, which
        // shows that the runtime read them from the loader.
        image.place<std::uint64_t>(FAKE_MOVIE_LOADER_RVA + meter_layout::LOADER_WORD,
                                   base + FAKE_MOVIE_LOADER_RVA + 0x800);
        image.place<std::uint32_t>(FAKE_MOVIE_LOADER_RVA + meter_layout::LOADER_U32, 0x44);
        image.place<std::uint64_t>(FAKE_SCENE_MANAGER_RVA + meter_layout::MANAGER_DEFAULT_SCENE,
                                   base + FAKE_SCENE_MANAGER_RVA + 0x100);
        // A marker value that constructing a scene expects to be handed back.
        image.place<std::uint64_t>(FAKE_SCENE_MANAGER_RVA + meter_layout::MANAGER_SCENE_WORD, 0xABCDEF);
        // The ready root's class table holds the stock invoke.
        image.place<std::uint64_t>(r::READY_ROOT_CLASS + meter_layout::ROOT_INVOKE_SLOT, base + r::ROOT_INVOKE);
        // Starts with a target count of 0 but a valid array address.
        set_render_targets({});
    }
    // The image keeps the fakes' addresses, so nothing may call them once the fixture is gone:
    // they would go through a null pointer.
    ~MeterFakes() { current = nullptr; }
    MeterFakes(const MeterFakes&) = delete;
    MeterFakes& operator=(const MeterFakes&) = delete;

    std::uint64_t base() const { return h_.image->base(); }

    // The render targets of the scene manager, each (width, height); a
    // negative width leaves the entry's record pointer 0.
    void set_render_targets(const std::vector<std::pair<float, float>>& sizes) {
        standin::FakeImage& image = *h_.image;
        // A shorter list lowers the count but leaves the earlier entries beyond it in memory.
        image.place<std::uint32_t>(FAKE_SCENE_MANAGER_RVA + meter_layout::MANAGER_TARGET_COUNT,
                                   static_cast<std::uint32_t>(sizes.size()));
        image.place<std::uint64_t>(FAKE_SCENE_MANAGER_RVA + meter_layout::MANAGER_TARGETS,
                                   base() + FAKE_RENDER_TARGETS_RVA);
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            // The pointer array has the first 0x100 bytes, room for 32 targets, and each entry
            // then takes 0x1400 bytes with its record in the last 0x80. For i = 1 the entry is at
            // 0xA414500 and its record at 0xA415880.
            std::uint32_t entry = FAKE_RENDER_TARGETS_RVA + 0x100 + static_cast<std::uint32_t>(i) * 0x1400;
            std::uint32_t record = entry + 0x1380;
            image.place<std::uint64_t>(FAKE_RENDER_TARGETS_RVA + 8 * static_cast<std::uint32_t>(i), base() + entry);
            image.place<std::uint64_t>(entry + meter_layout::TARGET_RECORD, sizes[i].first < 0 ? 0 : base() + record);
            image.place<float>(record + meter_layout::RECORD_WIDTH, sizes[i].first);
            image.place<float>(record + meter_layout::RECORD_HEIGHT, sizes[i].second);
        }
    }

    // The view has loaded its movie: movie, root and the root's class.
    void make_ready() {
        // The view must have been constructed first, because the links are written into its
        // memory. The movie object here is a new block, not the one the movie maker returned. The
        // root's class table already holds the invoke function, so a call through the root arrives
        // at the recording body.
        std::uint64_t movie_object = block(0x100);
        std::uint64_t root = block(0x100);
        store(view + meter_layout::VIEW_MOVIE, movie_object);
        store(movie_object + meter_layout::MOVIE_ROOT, root);
        store(root, base() + meter_rva::READY_ROOT_CLASS);
    }

    // A call list without the lock's and the allocator's entries.
    std::vector<std::string> ui_calls() const {
        std::vector<std::string> out;
        // The lock's entries are matched whole, so "enter wrong" and "leave wrong" stay in the
        // list and still fail a comparison.
        for (const std::string& c : calls)
            if (c.rfind("allocate", 0) != 0 && c != "enter" && c != "leave") out.push_back(c);
        return out;
    }

    template <class T>
    static T load(std::uint64_t address) {
        // Copying the bytes allows addresses of any alignment, but the address must be readable
        // for the whole size of T.
        T v;
        std::memcpy(&v, reinterpret_cast<const void*>(address), sizeof v);
        return v;
    }
    template <class T>
    static void store(std::uint64_t address, T v) {
        std::memcpy(reinterpret_cast<void*>(address), &v, sizeof v);
    }

private:
    std::uint64_t block(std::size_t size) {
        // Zeroed memory that the fixture owns until it is destroyed. Adding further blocks does
        // not move the earlier ones, so addresses already handed out stay valid.
        blocks_.emplace_back(size, 0);
        return reinterpret_cast<std::uintptr_t>(blocks_.back().data());
    }
    void record(std::string call) {
        if (recording) calls.push_back(std::move(call));
    }

    // The ms_abi attribute gives the fakes the Windows x64 calling convention even when the host's
    // default is another one.
    static std::uint64_t __attribute__((ms_abi)) allocate(std::uint64_t size) {
        MeterFakes& f = *current;
        // Recorded before the failure check, so a refused allocation shows in the call list too.
        f.record("allocate " + std::to_string(size));
        if (f.allocations_left == 0) return 0;
        --f.allocations_left;
        return f.block(size);
    }
    // The fake's own descriptor layout: data at 0, length at 8, name at 16.
    static void __attribute__((ms_abi)) describe(std::uint64_t descriptor, std::uint64_t size, const std::uint8_t* data,
                                                 std::uint64_t length, std::uint64_t zero, const char* name) {
        MeterFakes& f = *current;
        // The casts keep the low 32 bits, so whatever the upper half of a register holds does not
        // affect the recorded text.
        f.record("describe " + std::to_string(static_cast<std::uint32_t>(size)) + " " +
                 std::to_string(static_cast<std::uint32_t>(zero)) + " " + name);
        f.descriptor = descriptor;
        // Pointers are stored here, not copies: the file's bytes and the name must stay alive
        // until the movie is made from this descriptor.
        store(descriptor, reinterpret_cast<std::uintptr_t>(data));
        store(descriptor + 8, length);
        store(descriptor + 16, reinterpret_cast<std::uintptr_t>(name));
    }
    // Makes a movie only of a descriptor that describes a whole GFx file.
    static std::uint64_t __attribute__((ms_abi))
    make_movie(std::uint64_t loader_word, std::uint64_t loader_u32, std::uint64_t descriptor) {
        MeterFakes& f = *current;
        bool loader_right =
            loader_word == f.base() + FAKE_MOVIE_LOADER_RVA + 0x800 && static_cast<std::uint32_t>(loader_u32) == 0x44;
        const auto* data = reinterpret_cast<const std::uint8_t*>(load<std::uint64_t>(descriptor));
        std::uint64_t length = load<std::uint64_t>(descriptor + 8);
        const char* name = reinterpret_cast<const char*>(load<std::uint64_t>(descriptor + 16));
        std::uint32_t stated = 0;
        // The length test comes first so that the signature and the size field at offset 4 can be
        // read. A file of 300 bytes must start with GFX and state 300 there.
        bool file_right = data != nullptr && length >= 8 && std::memcmp(data, "GFX", 3) == 0 &&
                          (std::memcpy(&stated, data + 4, 4), stated == length) && name != nullptr &&
                          std::string(name) == "marlinox_meter";
        // Both verdicts are recorded before the decision, so a movie refused through movie_made
        // still reads "make loader movie".
        f.record(std::string("make ") + (loader_right ? "loader" : "wrong loader") + " " +
                 (file_right ? "movie" : "not a movie"));
        if (!f.movie_made || !loader_right || !file_right) return 0;
        f.movie = f.block(0x100);
        return f.movie;
    }
    static std::uint32_t __attribute__((ms_abi)) name_to_id(std::uint64_t one, const char* name) {
        current->record("id " + std::to_string(one) + " " + name);
        return FAKE_METER_NAME_ID;
    }
    static void __attribute__((ms_abi))
    take_slot(std::uint64_t store_object, std::uint32_t* out, std::uint64_t id, std::uint64_t zero) {
        MeterFakes& f = *current;
        // The caller has to preset the output to 0xFFFFFFFF. When no slot is to be given it is
        // left untouched, and that value is then the caller's sign of failure.
        bool right = store_object == f.base() + meter_rva::MOVIE_STORE && id == FAKE_METER_NAME_ID && zero == 0 &&
                     *out == 0xFFFFFFFFu;
        f.record(right ? "slot" : "slot wrong");
        if (f.slot != 0xFFFFFFFFu) *out = f.slot;
    }
    static std::uint64_t __attribute__((ms_abi)) store_entry(std::uint64_t, std::uint64_t slot_number) {
        MeterFakes& f = *current;
        f.record("entry " + std::to_string(slot_number));
        return f.entry_found ? f.base() + FAKE_SCENE_MANAGER_RVA + 0x1800 : 0;
    }
    static void __attribute__((ms_abi)) put_movie(std::uint64_t entry, std::uint64_t movie_object) {
        MeterFakes& f = *current;
        // The movie belongs 8 bytes into the entry: the lookup returned + 0x1800, so + 0x1808 is
        // expected here.
        f.record(entry == f.base() + FAKE_SCENE_MANAGER_RVA + 0x1808 && movie_object == f.movie ? "put" : "put wrong");
    }
    static void __attribute__((ms_abi))
    construct_view(std::uint64_t view_object, const std::uint64_t* pair, const std::uint8_t* parameters) {
        MeterFakes& f = *current;
        f.record("view");
        f.view = view_object;
        std::memcpy(f.view_record_pair, pair, sizeof f.view_record_pair);
        // The pair's first word is the address of a 12-byte record, which is read here and so must
        // be valid during the call.
        std::memcpy(f.view_record, reinterpret_cast<const void*>(pair[0]), sizeof f.view_record);
        std::memcpy(f.view_parameters, parameters, sizeof f.view_parameters);
    }
    static std::uint64_t __attribute__((ms_abi)) find_scene(std::uint64_t manager, std::uint64_t tag) {
        MeterFakes& f = *current;
        f.record(manager == f.base() + FAKE_SCENE_MANAGER_RVA && static_cast<std::uint32_t>(tag) == 0x4D584D31
                     ? "find MXM1"
                     : "find wrong");
        switch (f.scene) {
            case Scene::None:
                return 0;
            case Scene::Default:
                return f.base() + FAKE_SCENE_MANAGER_RVA + 0x100;
            case Scene::Existing:
                return f.base() + FAKE_SCENE_MANAGER_RVA + 0x400;
        }
        // Reached just for a value outside the enumeration.
        return 0;
    }
    static void __attribute__((ms_abi))
    construct_scene(std::uint64_t scene, std::uint64_t word, const std::uint32_t* tag, std::uint64_t two) {
        MeterFakes& f = *current;
        f.scene_made = scene;
        // The comparison prints as a digit: "scene 1" when all three arguments are right, "scene
        // 0" otherwise.
        f.record("scene " + std::to_string(word == 0xABCDEF && *tag == 0x4D584D31 && two == 2));
    }
    static void __attribute__((ms_abi)) add_view(std::uint64_t scene, std::uint64_t view_object) {
        MeterFakes& f = *current;
        std::uint64_t expected = f.scene == Scene::Existing ? f.base() + FAKE_SCENE_MANAGER_RVA + 0x400 : f.scene_made;
        f.record(scene == expected && view_object == f.view ? "add" : "add wrong");
    }
    static void __attribute__((ms_abi)) register_scene(std::uint64_t manager, std::uint64_t scene) {
        MeterFakes& f = *current;
        f.record(manager == f.base() + FAKE_SCENE_MANAGER_RVA && scene == f.scene_made ? "register" : "register wrong");
    }
    static void __attribute__((ms_abi)) construct_component(std::uint64_t component) {
        MeterFakes& f = *current;
        f.component = component;
        // Fills the whole component with a nonzero pattern, so a field the runtime relies on being
        // set after construction cannot pass by happening to be zero. Anything written before this
        // call is lost.
        std::memset(reinterpret_cast<void*>(component), 0xEE, meter_layout::COMPONENT_SIZE);
        f.record("component");
    }
    static void __attribute__((ms_abi)) show(std::uint64_t component, std::uint64_t zero) {
        MeterFakes& f = *current;
        f.record(component == f.component && zero == 0 ? "show" : "show wrong");
    }
    static void __attribute__((ms_abi)) hide(std::uint64_t component) {
        MeterFakes& f = *current;
        f.record(component == f.component ? "hide" : "hide wrong");
    }
    static void __attribute__((ms_abi)) enter_lock(std::uint64_t lock) {
        MeterFakes& f = *current;
        // Tested here as well as in record, so that an unrecorded benchmark does not pay for
        // building the string.
        if (f.recording)
            f.record(lock == f.base() + FAKE_SCENE_MANAGER_RVA + meter_layout::MANAGER_LOCK ? "enter" : "enter wrong");
        // The depth changes even for a wrong lock address; the call list alone shows that mistake.
        ++f.lock_depth;
    }
    static void __attribute__((ms_abi)) leave_lock(std::uint64_t lock) {
        MeterFakes& f = *current;
        if (f.recording)
            f.record(lock == f.base() + FAKE_SCENE_MANAGER_RVA + meter_layout::MANAGER_LOCK ? "leave" : "leave wrong");
        --f.lock_depth;
    }
    // Runs for the answering path only, with a string argument of the
    // game's form; reads the text it was handed.
    static bool __attribute__((ms_abi))
    invoke(std::uint64_t, const char* path, std::uint8_t* result, const std::uint8_t* argument, std::uint64_t count) {
        MeterFakes& f = *current;
        ++f.invokes;
        // A count other than 1 ends the test before the argument is read. The string form has type
        // 6 at 0x18 and all bits set in its first two words.
        bool string_form = count == 1 && argument[0x18] == 6 &&
                           load<std::uint64_t>(reinterpret_cast<std::uintptr_t>(argument)) == ~0ull &&
                           load<std::uint64_t>(reinterpret_cast<std::uintptr_t>(argument) + 8) == ~0ull;
        if (f.recording) {
            f.record(std::string("invoke ") + path + (string_form ? "" : " (not a string value)"));
            // While recording, the text pointer at + 0x20 is followed whether or not the form was
            // right, so it must lead to a terminated string.
            f.texts.emplace_back(
                reinterpret_cast<const char*>(load<std::uint64_t>(reinterpret_cast<std::uintptr_t>(argument) + 0x20)));
        }
        // Sets the 0x40 bit that release looks for, giving 0x46. This happens even when the path
        // is not the answering one, so a failed invoke can also leave a value to release.
        if (f.result_to_release) result[0x18] = 0x40 | 6;
        return f.answering_path == path;
    }
    static void __attribute__((ms_abi)) release(std::uint8_t* value) {
        MeterFakes& f = *current;
        f.record(value[0x18] & 0x40 ? "release" : "release wrong");
    }

    EngineHarness& h_;
    std::deque<std::vector<std::uint8_t>> blocks_;
};

}  // namespace mx::controls::testing
