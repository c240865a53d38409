/*
 * Flattens the scene tree into a list of widget records. VisibleWidgets picks where to start, and
 * Walk goes down from there, handing each child its finished path so that PathOf climbs to the
 * root just once, for a given start object. Values and texts are copied into the records, so later
 * widget changes don't show in a list already returned.
 */
#include "ui/view.h"

#include <vector>

namespace ui {

// Climbs from the object to its root, then joins the names in reverse; a root yields its bare
// name.
std::string PathOf(const engine::SceneObject& object) {
    std::vector<const engine::SceneObject*> chain;
    for (const engine::SceneObject* o = &object; o; o = o->parent()) chain.push_back(o);
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!path.empty()) path += '/';
        path += (*it)->name();
    }
    return path;
}

namespace {

void Walk(const engine::SceneObject& object, const std::string& path, std::vector<WidgetView>& out) {
    // Testing activeSelf is enough, since the ancestors were checked before descending; returning
    // here drops the whole subtree.
    if (object.IsDestroyed() || !object.activeSelf()) return;
    for (const auto& c : object.components()) {
        if (!c || c->IsDestroyed() || !c->enabled()) continue;
        WidgetView view;
        view.path = path;
        view.widget = engine::Weak<engine::Component>(c);
        if (auto* s = dynamic_cast<const Slider*>(c.get())) {
            view.kind = WidgetKind::Slider;
            view.value = s->value;
        } else if (auto* t = dynamic_cast<const Text*>(c.get())) {
            view.kind = WidgetKind::Text;
            view.text = t->text;
        } else if (auto* b = dynamic_cast<const Button*>(c.get())) {
            view.kind = WidgetKind::Button;
            view.interactable = b->interactable;
        } else if (auto* i = dynamic_cast<const Image*>(c.get())) {
            view.kind = WidgetKind::Image;
            view.text = i->sprite;
        } else if (auto* r = dynamic_cast<const RawImage*>(c.get())) {
            view.kind = WidgetKind::RawImage;
            view.text = r->texture ? r->texture->name : std::string();
        } else {
            continue;
        }
        out.push_back(std::move(view));
    }
    // Children follow their parent's own widgets, which keeps the list in drawing order.
    for (const auto& child : object.children())
        if (child) Walk(*child, path + "/" + child->name(), out);
}

}  // namespace

std::vector<WidgetView> VisibleWidgets(const engine::SceneObject* root) {
    std::vector<WidgetView> out;
    if (root) {
        // Hidden when any ancestor is inactive.
        if (!root->activeInHierarchy() || root->IsDestroyed()) return out;
        Walk(*root, PathOf(*root), out);
        return out;
    }
    for (engine::SceneObject* r : engine::SceneObject::Roots())
        if (r) Walk(*r, r->name(), out);
    return out;
}

}  // namespace ui
