/*
 * Draws the panel in one immediate-mode pass: show_main_panel opens a borderless window over the
 * whole viewport and calls the row helpers in screen order. The helpers take texts and enabled
 * states from the view and write clicks into one PanelEvents, which the caller acts on after the
 * pass. No state is kept here between frames; the toolkit remembers focus and scroll by widget ID.
 * Each push, Begin and BeginDisabled is closed in the function that made it, and an unbalanced one
 * would upset the rest of the frame.
 */
#include "installer/window/window_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace mx::installer {

namespace {

constexpr float BUTTON_MIN_WIDTH = 110.0f;
constexpr float BUTTON_MIN_HEIGHT = 30.0f;
// Width kept free to the right of the folder field for the browse button and the gap before it.
constexpr float BROWSE_ROOM = 90.0f;

ImVec4 colour_of(TextColour colour) {
    switch (colour) {
    case TextColour::Warning:
        return ImVec4(1.0f, 0.68f, 0.20f, 1.0f);
    case TextColour::Error:
        return ImVec4(1.0f, 0.36f, 0.36f, 1.0f);
    case TextColour::Normal:
        break;
    }
    return ImGui::GetStyleColorVec4(ImGuiCol_Text);
}

void space(float points) { ImGui::Dummy(ImVec2(0.0f, points)); }

void wrapped_label(std::string_view text) {
    // Zero wraps at the right edge of the window's content, so labels reflow when the window is
    // resized.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
}

// Lets the toolkit's fixed-buffer field edit a std::string of any length. When the text outgrows
// the buffer, the toolkit asks here for room; resizing may move the characters, so Buf must be
// pointed at the new storage or the toolkit would write to the freed one.
int text_resize(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* text = static_cast<std::string*>(data->UserData);
        text->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = text->data();
    }
    return 0;
}

// A one-line field bound to text; true when it lost keyboard focus this frame.
bool folder_field(std::string& text, float width) {
    // A negative width would mean "align to the right edge" and zero the default width, so a
    // narrow row (80 points left, minus 90) is held at 1 instead of -10.
    ImGui::SetNextItemWidth(std::max(width, 1.0f));
    ImGui::InputText("##folder", text.data(), text.capacity() + 1, ImGuiInputTextFlags_CallbackResize,
                     text_resize, &text);
    return ImGui::IsItemDeactivated();
}

bool button(std::string_view label) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // The last argument leaves out what follows "##" in a label, which is ID and not shown. With a
    // padding of 4, a text 60 wide gives 68 and so the minimum of 110; one 120 wide gives 128.
    ImVec2 text = ImGui::CalcTextSize(label.data(), label.data() + label.size(), true);
    ImVec2 size(std::max(BUTTON_MIN_WIDTH, text.x + style.FramePadding.x * 2.0f),
                std::max(BUTTON_MIN_HEIGHT, text.y + style.FramePadding.y * 2.0f));
    std::string id(label);
    return ImGui::Button(id.c_str(), size);
}

// A turning arc as tall as a widget.
void spinner() {
    float size = ImGui::GetFrameHeight();
    ImVec2 corner = ImGui::GetCursorScreenPos();
    // Drawing on the draw list does not move the layout, so this reserves the square and lets
    // SameLine put the label beside it.
    ImGui::Dummy(ImVec2(size, size));
    float radius = size * 0.5f - 2.0f;
    ImVec2 centre(corner.x + size * 0.5f, corner.y + size * 0.5f);
    // Six radians a second is about one turn a second; the arc spans 4.2 radians, about 240
    // degrees. It moves only when frames are drawn.
    float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->PathArcTo(centre, radius, start, start + 4.2f, 24);
    draw->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, std::max(2.0f, size / 8.0f));
}

void show_folder_row(const PanelView& view, InstallerApp& app, PanelEvents& events) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(FOLDER_LABEL.data(), FOLDER_LABEL.data() + FOLDER_LABEL.size());
    ImGui::SameLine();
    ImGui::BeginDisabled(!view.controls_enabled);
    // Measured after the label and SameLine, so this is the room left on the row, not the window's
    // width.
    events.folder_focus_lost = folder_field(app.folder, ImGui::GetContentRegionAvail().x - BROWSE_ROOM);
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::BeginDisabled(!view.controls_enabled);
    events.browse_clicked = ImGui::Button(std::string(BROWSE_LABEL).c_str());
    ImGui::EndDisabled();
}

void show_busy_row(std::string_view label) {
    spinner();
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label.data(), label.data() + label.size());
}

void show_status_block(const PanelView& view) {
    for (const PanelLabel& label : view.status_block) {
        ImGui::PushStyleColor(ImGuiCol_Text, colour_of(label.colour));
        wrapped_label(label.text);
        ImGui::PopStyleColor();
    }
}

void show_quarn_box(const PanelView& view, PanelEvents& events) {
    // The checkbox flips this copy; the view stays as it was, and a change is reported only in the
    // frame of the click.
    bool ticked = view.box_value;
    ImGui::BeginDisabled(!view.controls_enabled);
    if (ImGui::Checkbox(std::string(QUARN_LABEL).c_str(), &ticked)) events.quarn_ticked = ticked;
    // By default a disabled item does not count as hovered, so the hint shows only while the box
    // can be used.
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 28.0f);
        ImGui::TextUnformatted(QUARN_HOVER_TEXT.data(), QUARN_HOVER_TEXT.data() + QUARN_HOVER_TEXT.size());
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    ImGui::EndDisabled();
}

void show_action_buttons(const PanelView& view, PanelEvents& events) {
    ImGui::BeginDisabled(!view.install_button_enabled);
    events.install_clicked = button(view.install_label);
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::BeginDisabled(!view.uninstall_button_enabled);
    events.uninstall_clicked = button(UNINSTALL_LABEL);
    ImGui::EndDisabled();
}

// Follows the end of the log as long as the view is at the end.
void show_log(const std::vector<std::string>& log, ImFont* font) {
    ImGui::BeginChild("##log", ImVec2(0.0f, 0.0f), false);
    // Must be read before the scroll request below. The maximum comes from the content already
    // laid out: at 200 of 200 the view follows new lines, at 150 it stays where the user scrolled.
    // On the first frame both are 0, so the log starts out following.
    bool at_end = ImGui::GetScrollY() >= ImGui::GetScrollMaxY();
    if (font) ImGui::PushFont(font);
    ImGui::PushTextWrapPos(0.0f);
    for (const std::string& line : log) ImGui::TextUnformatted(line.data(), line.data() + line.size());
    ImGui::PopTextWrapPos();
    if (font) ImGui::PopFont();
    if (at_end) ImGui::SetScrollHereY(1.0f);
    ImGui::EndChild();
}

}  // namespace

PanelEvents show_main_panel(const PanelView& view, InstallerApp& app, const PanelFonts& fonts,
                            std::string_view busy_label) {
    PanelEvents events;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->WorkPos);
    ImGui::SetNextWindowSize(viewport->WorkSize);
    // Begin reads both values, so they are pushed before it and can be popped right after.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::Begin("##main", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleVar(2);

    if (fonts.heading) ImGui::PushFont(fonts.heading);
    ImGui::TextUnformatted(PANEL_HEADING.data(), PANEL_HEADING.data() + PANEL_HEADING.size());
    if (fonts.heading) ImGui::PopFont();
    wrapped_label(PANEL_PURPOSE);
    wrapped_label(PANEL_HOST_NOTE);
    space(10.0f);
    show_folder_row(view, app, events);
    space(6.0f);
    if (view.busy) {
        show_busy_row(busy_label);
    } else {
        show_status_block(view);
    }
    space(6.0f);
    show_quarn_box(view, events);
    space(6.0f);
    show_action_buttons(view, events);
    space(10.0f);
    // Last, because its child window takes all the height that is left.
    show_log(app.log, fonts.log);

    ImGui::End();
    return events;
}

}  // namespace mx::installer
