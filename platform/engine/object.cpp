/*
 * Keeps the tree of scene objects and drives their components through Awake, OnEnable, Start, the
 * per-frame calls, OnDisable and OnDestroy. Attach puts a component in the live list and calls
 * Sync, which compares the wanted state with the flags on the component and runs the callbacks
 * that are due; a first enable also queues it for RunStarts. Destroy marks and queues, and
 * RunDestruction later runs the last callbacks and takes things out of the tree. The tree owns
 * objects and components through shared pointers, while the live list holds raw pointers and the
 * queues weak ones. Callbacks may change nearly all of this while it is being walked, hence the
 * snapshots, the null slots and the iteration depth.
 */
#include "engine/object.h"

#include <algorithm>
#include <stdexcept>
#include <typeinfo>

#include "core/log.h"
#include "core/type_name.h"
#include "engine/internal.h"
#include "engine/player.h"
#include "engine/scene.h"

namespace engine {

using detail::World;

namespace {

std::vector<std::weak_ptr<Component>>& PendingStarts() {
    static std::vector<std::weak_ptr<Component>> pending;
    return pending;
}
std::vector<std::weak_ptr<SceneObject>>& PendingObjectDestroys() {
    static std::vector<std::weak_ptr<SceneObject>> pending;
    return pending;
}
std::vector<std::weak_ptr<Component>>& PendingComponentDestroys() {
    static std::vector<std::weak_ptr<Component>> pending;
    return pending;
}
// Holds objects and components alike, as void pointers that still run the right destructor, while
// a phase may have raw pointers to them.
std::vector<std::shared_ptr<void>>& Graveyard() {
    static std::vector<std::shared_ptr<void>> held;
    return held;
}
// Number of null slots in the live list; CompactLive has nothing to do while it is 0.
std::size_t& LiveTombstones() {
    static std::size_t count = 0;
    return count;
}

template <class Fn>
void PreOrder(SceneObject* o, Fn&& fn) {
    // The parent comes first, so fn can rely on the parent's result when it reaches a child. The
    // children are listed after this call and include those fn has just added.
    fn(o);
    // The list may change under the callbacks: walk a snapshot of weak references.
    std::vector<std::weak_ptr<SceneObject>> kids(o->children().begin(), o->children().end());
    for (auto& k : kids)
        if (auto child = k.lock()) PreOrder(child.get(), fn);
}

}  // namespace

namespace detail {

std::vector<std::shared_ptr<SceneObject>>& World::Roots() {
    static std::vector<std::shared_ptr<SceneObject>> roots;
    return roots;
}

std::vector<Component*>& World::Live() {
    static std::vector<Component*> live;
    return live;
}

void World::AddLive(Component* c) {
    // SIZE_MAX marks a component that is not in the list, which makes a second add or remove
    // harmless.
    if (c->liveIndex_ != SIZE_MAX) return;
    c->liveIndex_ = Live().size();
    Live().push_back(c);
}

void World::RemoveLive(Component* c) {
    if (c->liveIndex_ == SIZE_MAX) return;
    // The slot is nulled instead of erased: erasing would shift the later components under a phase
    // that walks by index and make their stored liveIndex_ wrong.
    Live()[c->liveIndex_] = nullptr;
    c->liveIndex_ = SIZE_MAX;
    ++LiveTombstones();
}

int& World::IterationDepth() {
    static int depth = 0;
    return depth;
}

void World::CompactLive() {
    auto& live = Live();
    if (LiveTombstones() == 0 || IterationDepth() > 0) return;   // a phase is walking the list
    std::size_t kept = 0;
    for (Component* c : live) {
        if (!c) continue;
        // Survivors move down and learn their new slot: A, null, C becomes A, C, with C going from
        // index 2 to 1. kept is at most the read position, so no unread slot is overwritten.
        c->liveIndex_ = kept;
        live[kept++] = c;
    }
    live.resize(kept);
    LiveTombstones() = 0;
}

std::int64_t& World::FrameIndex() {
    static std::int64_t frame = 0;
    return frame;
}

Phase& World::CurrentPhase() {
    static Phase phase = Phase::Idle;
    return phase;
}

// An exception ends here in the log, so one failing callback does not keep the other components
// from getting theirs.
void World::SafeCall(Component* c, void (Component::*fn)(), const char* what) {
    try {
        (c->*fn)();
    } catch (const std::exception& e) {
        core::Log::Exception(e);
    } catch (...) {
        core::Log::Write(core::LogType::Exception, std::string("unknown exception in ") + what);
    }
}

void World::Sync(Component* c) {
    if (c->destroyed_ || !c->owner_) return;
    auto keep = c->weak_from_this().lock();   // a callback may release it
    SceneObject* o = c->owner_;
    if (o->activeInHierarchy_ && !c->awoken_) {
        // This flag and enabledActive_ below are set before their callbacks, so a Sync started
        // from inside a callback does not run the same one again.
        c->awoken_ = true;
        SafeCall(c, &Component::Awake, "Awake");
        if (c->destroyed_ || !c->owner_) return;
    }
    // Worked out after Awake, which may have changed the state: a component that disables itself
    // in Awake gets no OnEnable.
    const bool want = c->awoken_ && c->enabled_ && c->owner_->activeInHierarchy_;
    if (want && !c->enabledActive_) {
        c->enabledActive_ = true;
        SafeCall(c, &Component::OnEnable, "OnEnable");
        // A component switched off and on again before its first Start is queued twice; RunStarts
        // skips the second entry because started_ is set by then.
        if (!c->started_ && keep) PendingStarts().push_back(keep);
    } else if (!want && c->enabledActive_) {
        c->enabledActive_ = false;
        SafeCall(c, &Component::OnDisable, "OnDisable");
    }
}

// Relies on the parent-first order, since each object reads its parent's fresh result. With an
// inactive root, a child whose own active_ is true still comes out inactive.
void World::RecomputeActive(SceneObject* o) {
    PreOrder(o, [](SceneObject* x) {
        x->activeInHierarchy_ = x->active_ && (!x->parent_ || x->parent_->activeInHierarchy_);
    });
}

void World::SyncTree(SceneObject* o) {
    PreOrder(o, [](SceneObject* x) {
        // Callbacks may attach or remove components, so a snapshot is walked. One attached
        // meanwhile is not missed, because Attach syncs it itself.
        std::vector<std::weak_ptr<Component>> comps(x->components_.begin(), x->components_.end());
        for (auto& w : comps) {
            auto c = w.lock();
            if (!c || c->owner_ != x) continue;
            Sync(c.get());
            if (!x->activeInHierarchy_) StopRoutinesOf(c.get());
        }
    });
}

// Sets flags and stops routines but runs no OnDisable or OnDestroy and leaves the tree as it is;
// that waits for RunDestruction.
void World::MarkDestroyed(SceneObject* o) {
    PreOrder(o, [](SceneObject* x) {
        x->destroyed_ = true;
        for (auto& c : x->components_) {
            c->destroyed_ = true;
            StopRoutinesOf(c.get());
        }
    });
}

void World::RunStarts() {
    // The queue is taken out first, so a component enabled by a Start callback goes into the fresh
    // queue and waits for the next RunStarts.
    auto pending = std::move(PendingStarts());
    PendingStarts().clear();
    for (auto& w : pending) {
        auto c = w.lock();
        // A component that is disabled at this point is dropped from the queue; Sync queues it
        // again when it is next enabled.
        if (!c || c->destroyed_ || c->started_ || !c->enabledActive_) continue;
        c->started_ = true;
        SafeCall(c.get(), &Component::Start, "Start");
    }
}

void World::RunEach(void (Component::*fn)(), const char* what) {
    auto& live = Live();
    // Keeps CompactLive from moving slots while i walks them. The loop goes by index because a
    // callback that attaches a component may make the vector reallocate.
    IterationGuard guard;
    const std::size_t count = live.size();   // components added now are called from the next frame
    for (std::size_t i = 0; i < count && i < live.size(); ++i) {
        // No reference is taken: components leave the list only at the destruction point,
        // and one released under a phase waits in the graveyard.
        Component* c = live[i];
        // A null is the slot of a removed component. destroyed_ needs its own test, since Destroy
        // leaves enabledActive_ set until the destruction pass.
        if (!c || !c->started_ || !c->enabledActive_ || c->destroyed_) continue;
        try {
            (c->*fn)();
        } catch (const std::exception& e) {
            core::Log::Exception(e);
        } catch (...) {
            core::Log::Write(core::LogType::Exception, std::string("unknown exception in ") + what);
        }
    }
}

void World::RunUpdates() { RunEach(&Component::Update, "Update"); }
void World::RunLateUpdates() { RunEach(&Component::LateUpdate, "LateUpdate"); }
void World::RunGuis() { RunEach(&Component::OnGUI, "OnGUI"); }

void World::RunDestruction() {
    // Callbacks may destroy more: repeat, bounded, and leave the rest for the next frame.
    for (int pass = 0; pass < 16; ++pass) {
        // Both queues are emptied before any callback runs, so what a callback destroys is queued
        // for the next pass instead of growing the lists being walked.
        auto objects = std::move(PendingObjectDestroys());
        PendingObjectDestroys().clear();
        auto components = std::move(PendingComponentDestroys());
        PendingComponentDestroys().clear();
        if (objects.empty() && components.empty()) break;

        // Clearing the flags first gives each callback once, even when a component was destroyed
        // by itself and again with its object. A component that never woke gets neither callback.
        auto finish = [](Component* c) {
            if (c->enabledActive_) {
                c->enabledActive_ = false;
                SafeCall(c, &Component::OnDisable, "OnDisable");
            }
            if (c->awoken_) {
                c->awoken_ = false;   // OnDestroy once
                SafeCall(c, &Component::OnDestroy, "OnDestroy");
            }
        };

        // Held until the pass ends: routine frames go before the objects they ran on.
        std::vector<std::shared_ptr<void>> hold;
        // Single components go before whole objects, so they have already left their object's list
        // when its subtree is collected below.
        for (auto& w : components) {
            auto c = w.lock();
            if (!c) continue;
            // Without this reference, erasing the component from its object's list could release
            // it while the rest of the loop body still uses it.
            hold.push_back(c);
            finish(c.get());
            StopRoutinesOf(c.get());
            RemoveLive(c.get());
            if (SceneObject* o = c->owner_) {
                auto& list = o->components_;
                list.erase(std::remove(list.begin(), list.end(), c), list.end());
            }
            c->owner_ = nullptr;
        }
        for (auto& w : objects) {
            auto o = w.lock();
            if (!o) continue;
            hold.push_back(o);
            std::vector<std::shared_ptr<SceneObject>> subtree;
            PreOrder(o.get(), [&](SceneObject* x) { subtree.push_back(x->shared_from_this()); });
            // OnDisable and OnDestroy run for the whole subtree before any of its components
            // leaves the live list. Strong copies of both lists keep the walk valid whatever the
            // callbacks change.
            for (auto& x : subtree) {
                std::vector<std::shared_ptr<Component>> comps = x->components_;
                for (auto& c : comps) finish(c.get());
            }
            for (auto& x : subtree)
                for (auto& c : x->components_) {
                    StopRoutinesOf(c.get());
                    RemoveLive(c.get());
                }
            // Out of the tree; the last reference releases the subtree.
            auto& siblings = o->parent_ ? o->parent_->children_ : Roots();
            siblings.erase(std::remove(siblings.begin(), siblings.end(), o), siblings.end());
            o->parent_ = nullptr;
        }
        ReapRoutines(true);
        // A phase walking the component list (a scene loaded from a callback) keeps raw
        // pointers: what went out of the tree is released once no phase walks.
        if (IterationDepth() > 0) {
            for (auto& h : hold) Graveyard().push_back(std::move(h));
        }
        hold.clear();
    }
    // Also empties what earlier calls, made while a phase was walking, had to leave behind.
    if (IterationDepth() == 0) Graveyard().clear();
    ReapRoutines(true);
    CompactLive();
}

void World::TearDown() {
    // Roots marked with DontDestroyOnLoad go too, since the flag is not looked at here.
    for (auto& r : std::vector<std::shared_ptr<SceneObject>>(Roots())) SceneObject::Destroy(r.get());
    RunDestruction();
    // Whatever a destroy callback created in the last pass goes without callbacks.
    for (auto& ctx : Routines()) World::Stop(*ctx);
    // Comes before the roots are cleared, so that routine frames are released while the objects
    // they ran on still exist.
    ReapRoutines(true);
    Roots().clear();
    Graveyard().clear();
    PendingStarts().clear();
    PendingObjectDestroys().clear();
    PendingComponentDestroys().clear();
    CompactLive();
}

}  // namespace detail

namespace {

// Gives the list that holds the object, in a form that can be changed: the parent's children, or
// the roots when it has no parent.
std::vector<std::shared_ptr<SceneObject>>& SiblingsOf(SceneObject* o) {
    return o->parent() ? const_cast<std::vector<std::shared_ptr<SceneObject>>&>(o->parent()->children())
                       : World::Roots();
}

std::vector<std::string_view> SplitPath(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // The test is <= so that the end of the path still yields a part: "a/" gives "a" and "", and
    // "a//b" gives "a", "" and "b". The parts are views into path and must not outlive its text.
    while (start <= path.size()) {
        auto slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

}  // namespace

// ----- Component -----

Component::~Component() {
    World::RemoveLive(this);
    // The count saves a scan of all routines for components that run none. Stop only marks the
    // context, which lives on until a reap, so its owner pointer has to be cleared here.
    if (routineCount_ > 0) {
        for (auto& ctx : World::Routines())
            if (ctx->owner == this) {
                World::Stop(*ctx);
                ctx->owner = nullptr;
            }
        routineCount_ = 0;
    }
}

// Takes over enabled_ alone. The owner, the life-cycle flags and the registered message handlers
// stay behind, so the copy can be attached as a new component.
Component::Component(const Component& other) : std::enable_shared_from_this<Component>(), enabled_(other.enabled_) {}

Weak<SceneObject> Component::gameObjectWeak() const {
    if (!owner_) return {};
    return Weak<SceneObject>(owner_->shared_from_this());
}

void Component::SetEnabled(bool value) {
    if (enabled_ == value) return;
    enabled_ = value;
    // Without an owner the value is just stored; Attach calls Sync, which reads it then.
    if (owner_ && !destroyed_) World::Sync(this);
}

// Computed from the current state and not from enabledActive_, so it is already true inside Awake
// of an enabled component, before OnEnable has run.
bool Component::isActiveAndEnabled() const {
    return !destroyed_ && enabled_ && owner_ && owner_->activeInHierarchy();
}

void Component::RegisterMessage(std::string method, MessageHandler handler) {
    messages_[std::move(method)] = std::move(handler);
}

bool Component::ReceiveMessage(const std::string& method, const std::string& text) {
    auto it = messages_.find(method);
    // An empty handler counts as none. SendMessage counts the true results, so false here is what
    // leads to a "no receiver" warning.
    if (it == messages_.end() || !it->second) return false;
    auto handler = it->second;   // the handler may replace itself
    handler(text);
    return true;
}

std::string Component::TypeName() const {
    std::string name = ComponentRegistry::Instance().NameOf(*this);
    return name.empty() ? core::TypeName(typeid(*this)) : name;
}

// ----- SceneObject -----

std::shared_ptr<SceneObject> SceneObject::Create(std::string name) { return Create(std::move(name), nullptr); }

std::shared_ptr<SceneObject> SceneObject::Create(std::string name, SceneObject* parent) {
    if (parent && parent->destroyed_) throw std::logic_error("cannot create '" + name + "' under a destroyed object");
    std::shared_ptr<SceneObject> o(new SceneObject(std::move(name)));
    // The tree's list holds a reference of its own, so the object stays alive when the caller
    // drops the returned pointer. No callback is due, as a new object has no components.
    o->parent_ = parent;
    o->activeInHierarchy_ = !parent || parent->activeInHierarchy_;
    (parent ? parent->children_ : World::Roots()).push_back(o);
    return o;
}

SceneObject::~SceneObject() {
    // Others may still hold references to the components and children, so their raw pointers back
    // to this object are cut. No callbacks run from here.
    for (auto& c : components_) {
        if (c->owner_ == this) {
            c->owner_ = nullptr;
            c->destroyed_ = true;
        }
    }
    for (auto& child : children_)
        if (child->parent_ == this) child->parent_ = nullptr;
}

void SceneObject::SetActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    if (destroyed_) return;
    // The whole subtree gets its new state before the first callback runs, so a callback that
    // looks at another object in it sees the final value.
    World::RecomputeActive(this);
    World::SyncTree(this);
}

void SceneObject::SetParent(SceneObject* parent) {
    if (parent == parent_) return;
    if (destroyed_) throw std::logic_error("cannot move the destroyed object '" + name_ + "'");
    if (parent) {
        if (parent->destroyed_) throw std::logic_error("cannot move '" + name_ + "' under a destroyed object");
        // Walks up from the new parent; meeting this object on the way means the move would close
        // a loop.
        for (SceneObject* p = parent; p; p = p->parent_)
            if (p == this) throw std::invalid_argument("cannot move '" + name_ + "' under itself or its own child");
    }
    // Keeps the object alive between leaving the old list and entering the new one, since the list
    // may hold the last reference.
    auto self = shared_from_this();
    auto& from = SiblingsOf(this);
    from.erase(std::remove(from.begin(), from.end(), self), from.end());
    parent_ = parent;
    (parent ? parent->children_ : World::Roots()).push_back(self);
    const bool was = activeInHierarchy_;
    World::RecomputeActive(this);
    // Callbacks are due only when the effective state flips, for example on a move from an active
    // parent to an inactive one.
    if (was != activeInHierarchy_) World::SyncTree(this);
}

int SceneObject::GetSiblingIndex() const {
    auto& list = SiblingsOf(const_cast<SceneObject*>(this));
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == this) return static_cast<int>(i);
    // Also the answer for an object that is in no list, so 0 does not prove that it is the first
    // sibling.
    return 0;
}

void SceneObject::SetSiblingIndex(int index) {
    auto& list = SiblingsOf(this);
    auto self = shared_from_this();
    auto it = std::find(list.begin(), list.end(), self);
    if (it == list.end()) return;
    list.erase(it);
    // The index counts positions after the removal: in A, B, C, moving A to 1 gives B, A, C.
    // SetAsLastSibling passes 3, which is clamped to 2 and gives B, C, A.
    index = std::clamp(index, 0, static_cast<int>(list.size()));
    list.insert(list.begin() + index, self);
}

void SceneObject::SetAsLastSibling() { SetSiblingIndex(static_cast<int>(SiblingsOf(this).size())); }
void SceneObject::SetAsFirstSibling() { SetSiblingIndex(0); }

SceneObject* SceneObject::FindChild(std::string_view path) const {
    if (path.empty()) return nullptr;
    const SceneObject* at = this;
    for (auto part : SplitPath(path)) {
        const SceneObject* next = nullptr;
        // Takes the first live child of that name, active or not, and does not come back to try a
        // later one of the same name if the rest of the path fails.
        for (auto& c : at->children_)
            if (!c->destroyed_ && c->name_ == part) { next = c.get(); break; }
        if (!next) return nullptr;
        at = next;
    }
    return const_cast<SceneObject*>(at);
}

namespace {
// The path's first name is a root ("/a/b" is the same); roots of one name are tried in order.
template <class Accept> SceneObject* FromRoots(std::string_view path, Accept accept) {
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    if (path.empty()) return nullptr;
    const auto slash = path.find('/');
    const auto rootName = path.substr(0, slash);
    for (auto& r : World::Roots()) {
        if (r->IsDestroyed() || r->name() != rootName) continue;
        // For "/a/b" the slash in front is gone, rootName is "a" and FindChild gets "b". Without a
        // slash the root itself is the result.
        SceneObject* found = slash == std::string_view::npos ? r.get() : r->FindChild(path.substr(slash + 1));
        if (found && accept(*found)) return found;
    }
    return nullptr;
}

SceneObject* FindActiveByName(SceneObject* o, std::string_view name) {
    // An inactive object ends the search in its branch, because everything below it is inactive
    // too.
    if (o->IsDestroyed() || !o->activeInHierarchy()) return nullptr;
    if (o->name() == name) return o;
    for (auto& c : o->children())
        if (auto* found = FindActiveByName(c.get(), name)) return found;
    return nullptr;
}
}  // namespace

SceneObject* SceneObject::Find(std::string_view nameOrPath) {
    if (nameOrPath.empty()) return nullptr;
    // A plain name is searched depth first through the whole tree, while a slash makes it a path
    // from the roots: "/a" matches a root named "a" but no deeper object. Both ways return active
    // objects only.
    if (nameOrPath.find('/') == std::string_view::npos) {
        for (auto& r : World::Roots())
            if (auto* found = FindActiveByName(r.get(), nameOrPath)) return found;
        return nullptr;
    }
    return FromRoots(nameOrPath, [](const SceneObject& o) { return o.activeInHierarchy(); });
}

SceneObject* SceneObject::FindFromRoot(std::string_view path) {
    return FromRoots(path, [](const SceneObject&) { return true; });
}

SceneObject* SceneObject::FindByPath(std::string_view path) const {
    // An empty path means this object itself, unlike in FindChild, where it finds nothing.
    if (path.empty()) return const_cast<SceneObject*>(this);
    return path.front() == '/' ? FindFromRoot(path) : FindChild(path);
}

std::vector<SceneObject*> SceneObject::Roots() {
    std::vector<SceneObject*> out;
    Roots(out);
    return out;
}

void SceneObject::Roots(std::vector<SceneObject*>& out) {
    out.clear();
    out.reserve(World::Roots().size());
    for (auto& r : World::Roots())
        if (!r->destroyed_) out.push_back(r.get());
}

Component* SceneObject::Attach(std::shared_ptr<Component> component) {
    if (!component) throw std::invalid_argument("cannot attach a null component to '" + name_ + "'");
    if (destroyed_) throw std::logic_error("cannot attach a component to the destroyed object '" + name_ + "'");
    // A component is attached once in its life; one that was destroyed cannot be used again.
    if (component->owner_ || component->destroyed_)
        throw std::logic_error("the component is already attached to an object");
    component->owner_ = this;
    Component* raw = component.get();
    components_.push_back(std::move(component));
    World::AddLive(raw);
    // Comes last, as it may run Awake and OnEnable before Attach returns; by then the component
    // has its owner and is in both lists.
    World::Sync(raw);
    return raw;
}

namespace {

// Builds the copy without running any callback; the caller activates it.
std::shared_ptr<SceneObject> CopyTree(const SceneObject& original, SceneObject* parent, bool top) {
    auto copy = SceneObject::Create(top ? original.name() + "(Clone)" : original.name(), parent);
    // Create registered it; the top copy is moved by the caller, inner ones stay.
    copy->SetActive(original.activeSelf());
    copy->layer = original.layer;
    copy->tag = original.tag;
    auto& registry = ComponentRegistry::Instance();
    for (auto& c : original.components()) {
        if (c->IsDestroyed()) continue;
        auto dup = registry.Copy(*c);
        if (!dup) {
            core::Log::Warning("Instantiate: the component " + c->TypeName() + " of '" + original.name() +
                               "' is not registered and is not copied");
            continue;
        }
        // Runs no callback, because the holder above the copy is inactive and Sync therefore finds
        // nothing to wake.
        copy->Attach(std::move(dup));
    }
    for (auto& child : original.children())
        if (!child->IsDestroyed()) CopyTree(*child, copy.get(), false);
    return copy;
}

}  // namespace

SceneObject* SceneObject::Instantiate(const SceneObject& original, SceneObject* parent) {
    if (parent && parent->destroyed_) throw std::logic_error("cannot instantiate under a destroyed object");
    // Built under an inactive holder so nothing wakes before the whole copy exists.
    auto holder = Create("(instantiate)");
    holder->SetActive(false);
    // The copy is finished before it moves, so parent may even be the original or one of its
    // children without the copying running into its own result.
    auto copy = CopyTree(original, holder.get(), true);
    // The move out of the inactive holder wakes the copy: SetParent sees the state flip and syncs
    // the subtree. Under an inactive parent, or with an inactive original, the copy stays asleep.
    copy->SetParent(parent);
    auto& roots = World::Roots();
    // The holder is dropped directly and not through Destroy; it has no components, so no
    // callbacks are owed.
    roots.erase(std::remove(roots.begin(), roots.end(), holder), roots.end());
    holder->children_.clear();
    return copy.get();
}

void SceneObject::Destroy(SceneObject* object) {
    if (!object || object->destroyed_) return;
    // The mark takes effect at once: searches skip the object and a second Destroy returns early.
    // The object itself stays in the tree until RunDestruction.
    World::MarkDestroyed(object);
    PendingObjectDestroys().push_back(object->weak_from_this());
}

void SceneObject::Destroy(Component* component) {
    if (!component || component->destroyed_) return;
    component->destroyed_ = true;
    World::StopRoutinesOf(component);
    PendingComponentDestroys().push_back(component->weak_from_this());
}

void SceneObject::DontDestroyOnLoad(SceneObject* object) {
    if (!object) return;
    if (object->parent_) {
        core::Log::Warning("DontDestroyOnLoad only works for root objects: '" + object->name_ + "'");
        return;
    }
    object->dontDestroy_ = true;
}

int SceneObject::SendMessage(const std::string& method, const std::string& text) {
    int handled = 0;
    // Components that a handler adds do not get this message, and those it destroys are skipped if
    // their turn has not come.
    std::vector<std::weak_ptr<Component>> comps(components_.begin(), components_.end());
    for (auto& w : comps) {
        auto c = w.lock();
        if (!c || c->IsDestroyed()) continue;
        if (c->ReceiveMessage(method, text)) ++handled;
    }
    return handled;
}

void SendMessageByName(std::string objectName, std::string method, std::string text) {
    Player::Post([objectName = std::move(objectName), method = std::move(method), text = std::move(text)] {
        // The name is looked up when the posted work runs, so the object's state at that moment
        // counts. Find skips inactive objects, which then end in the first warning.
        SceneObject* target = SceneObject::Find(objectName);
        if (!target) {
            core::Log::Warning("SendMessage: no object named '" + objectName + "' for " + method);
            return;
        }
        if (target->SendMessage(method, text) == 0)
            core::Log::Warning("SendMessage " + method + " has no receiver on '" + objectName + "'");
    });
}

}  // namespace engine
