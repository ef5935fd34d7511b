// Any bytes as the policy page: the cleaning, the text field's HTML subset and the view.
#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/ClipLibrary.h"
#include "runtime/Log.h"
#include "runtime/Runtime.h"
#include "runtime/TextField.h"
#include "privacy/PolicyTextView.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        auto& lib = rt::ClipLibrary::instance();
        lib.setArtFolder(std::string(CUPCAKE_SOURCE_DIR) + "/assets/art");
        lib.load(std::string(CUPCAKE_SOURCE_DIR) + "/assets/library/privacy.json");
        return true;
    }();
    (void)once;
    rt::LogCapture quiet;
    rt::Runtime::reset();
    std::string page(reinterpret_cast<const char*>(data), size);
    std::string cleaned = privacy::PolicyTextView::cleanPage(page);
    rt::TextField field;
    field.setHtmlText(cleaned);
    std::string back = field.htmlText();
    // Boxes, hit tests and restyled ranges, in a narrow wrapping box (a long text finds its boxes
    // paragraph by paragraph).
    field.wordWrap = field.multiline = true;
    field.setBoxSize(300, 100);
    for (size_t k = 0; k < 8 && size > 0 && field.length() > 0; ++k) {
        size_t i = (size_t(data[k % size]) * 131 + k * 977) % field.length();
        if (auto box = field.getCharBoundaries(int(i)))
            (void)field.getCharIndexAtPoint(box->x + box->width / 2, box->y + 1);
        rt::TextFormat f;
        f.bold = (k & 1) != 0;
        f.color = uint32_t(i);
        field.setTextFormat(f, int(i), int(i + k * 3));
    }
    rt::TextField again;
    again.setHtmlText(back);
    auto view = privacy::PolicyTextView::create();
    view->showText(page, true);
    view->showText(page, false);
    view->show(rt::Runtime::instance().stage().get());
    rt::Runtime::instance().runTicks(2);
    view->hide();
    return 0;
}
