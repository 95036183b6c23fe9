#pragma once
// Runs interface frames without a window: the toolkit gets a fixed display size, a built
// font atlas and input through its event queue, and every frame's controls are recorded with
// their labels and rectangles so that tests and the screenshot mode can find and press them.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tsr::ui {

class Context;

struct DrawnItem {
    std::uint32_t id = 0;
    std::string label;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float center_x() const { return (x0 + x1) / 2; }
    float center_y() const { return (y0 + y1) / 2; }
};

class FrameDriver {
public:
    explicit FrameDriver(Context& ctx, float width = 1280, float height = 800);
    ~FrameDriver();
    FrameDriver(const FrameDriver&) = delete;
    FrameDriver& operator=(const FrameDriver&) = delete;

    // One frame: the toolkit's new frame, `draw`, then the frame's end and render.
    void frame(const std::function<void()>& draw);

    // Input for the next frame, through the toolkit's event queue.
    void move_mouse(float x, float y);
    void mouse_button(int button, bool down);

    // The controls of the last frame, in drawing order; a label shows once per control.
    const std::vector<DrawnItem>& items() const;
    // The last control of the last frame drawn with that label.
    std::optional<DrawnItem> find(std::string_view label) const;
    // Labels of the last frame's controls drawn inside the rectangle of the window or
    // pop-up whose label is given, in drawing order.
    std::vector<std::string> labels_within(const DrawnItem& area) const;

    // Hovers the control with that label (found in the last frame), presses and releases the
    // primary button over three frames. False when no such control was drawn.
    bool click(std::string_view label, const std::function<void()>& draw);

private:
    struct Log;
    Context& ctx_;
    std::unique_ptr<Log> log_;
};

}  // namespace tsr::ui
