#include "app/tabs.h"

#include <algorithm>

#include "app/app.h"
#include "project/swap_archive.h"

namespace tsr {

namespace {

// Pixel documents start on the topmost layer that can take paint; others on the top layer.
std::optional<std::size_t> initial_active_layer(const Document& doc) {
    if (doc.layers.empty()) return std::nullopt;
    if (doc.workspace == Studio::Pixel) {
        for (std::size_t i = doc.layers.size(); i-- > 0;) {
            const Layer& l = doc.layers[i];
            if (l.visible && !l.locked && l.is_raster() && doc.layer_is_editable(i)) return i;
        }
    }
    return doc.layers.size() - 1;
}

}  // namespace

DocumentTab DocumentTab::create(Document document, std::optional<std::filesystem::path> path) {
    DocumentTab tab;
    tab.selection.active_layer = initial_active_layer(document);
    tab.document = std::move(document);
    tab.path = std::move(path);
    tab.swap_id = make_swap_id();
    return tab;
}

DocumentTab DocumentTab::placeholder() {
    DocumentTab tab;
    tab.document = Document::create("", false, 1, false, 1, 1, 72, false);
    tab.document.layers.clear();
    return tab;
}

DocumentTab App::untitled_tab() const {
    Document doc = Document::create("Untitled", false, 1, false, new_document.width, new_document.height,
                                    new_document.dpi, false);
    doc.ruler.guides_locked = preferences.guides_locked_by_default;
    return DocumentTab::create(std::move(doc));
}

void App::ensure_document_tab() {
    if (!tabs.empty()) return;
    tabs.push_back(DocumentTab::placeholder());
    active_tab = 0;
}

void App::swap_tab_state(std::size_t index) {
    // A live on-canvas preview belongs to the leaving document: put its shapes back.
    finish_transform_session(SessionEnd::Cancel);
    std::swap(live, tabs[index]);
}

void App::refresh_after_activation() {
    ++revision;
    ++activation;
    if (!live.start_screen && live.document.workspace) studio = *live.document.workspace;
}

namespace tabs {

void switch_document(App& app, std::size_t index) {
    app.ensure_document_tab();
    if (index == app.active_tab || index >= app.tabs.size()) return;
    app.live.playing = false;
    app.swap_tab_state(app.active_tab);
    app.active_tab = index;
    app.swap_tab_state(index);
    app.refresh_after_activation();
    app.status = "tab " + std::to_string(index + 1);
}

}  // namespace tabs

void App::push_tab(DocumentTab tab) {
    ensure_document_tab();
    live.playing = false;
    swap_tab_state(active_tab);
    active_tab = tabs.size();
    tabs.push_back(std::move(tab));
    swap_tab_state(active_tab);
    refresh_after_activation();
}

void App::replace_active_tab(DocumentTab tab) {
    ensure_document_tab();
    tabs[active_tab] = std::move(tab);
    swap_tab_state(active_tab);
    tabs[active_tab] = DocumentTab::placeholder();
    refresh_after_activation();
}

void App::close_tab(std::size_t index) {
    ensure_document_tab();
    if (index >= tabs.size()) return;
    if (index == active_tab) {
        project::discard_swap_file(live.swap_id);
        if (tabs.size() == 1) {
            replace_active_tab(untitled_tab());
            live.start_screen = true;
            start_page = preferences.start_page.value_or(preferences.last_page);
            return;
        }
        swap_tab_state(index);
        tabs.erase(tabs.begin() + static_cast<std::ptrdiff_t>(index));
        active_tab = std::min(index, tabs.size() - 1);
        swap_tab_state(active_tab);
        refresh_after_activation();
        return;
    }
    project::discard_swap_file(tabs[index].swap_id);
    tabs.erase(tabs.begin() + static_cast<std::ptrdiff_t>(index));
    if (index < active_tab) --active_tab;
}

void App::new_document_tab() {
    ensure_document_tab();
    const bool pristine = !live.dirty && !live.path && live.history.undo.empty() && tabs.size() <= 1;
    if (live.start_screen && pristine) {
        live.start_screen = false;
        status = "new document";
        return;
    }
    push_tab(untitled_tab());
    status = "new tab";
}

void App::resolve_pending_close(bool save, const SaveActive& save_active) {
    std::optional<PendingClose> pending = std::exchange(pending_close, std::nullopt);
    if (!pending) return;
    if (const auto* close = std::get_if<PendingClose::CloseTab>(&pending->what)) {
        if (!save) {
            close_tab(close->index);
            return;
        }
        tabs::switch_document(*this, close->index);
        if (live.dirty && save_active) save_active(*this);
        if (live.dirty) {
            // Nothing is discarded: the prompt comes back for this tab.
            pending_close = PendingClose{PendingClose::CloseTab{active_tab}};
            return;
        }
        close_tab(active_tab);
        return;
    }
    if (save) {
        for (std::size_t i = 0; i < tabs.size(); ++i) {
            tabs::switch_document(*this, i);
            if (live.dirty && save_active) save_active(*this);
            if (live.dirty) {
                pending_close = PendingClose{PendingClose::Quit{i}};
                return;
            }
        }
    } else {
        for (std::size_t i = 0; i < tabs.size(); ++i) {
            if (i == active_tab) continue;
            tabs[i].dirty = false;
            project::discard_swap_file(tabs[i].swap_id);
        }
        live.dirty = false;
        project::discard_swap_file(live.swap_id);
    }
    closing = true;
}

}  // namespace tsr
