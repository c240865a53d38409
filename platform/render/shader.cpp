/*
 * Turns shader JSON into Shader objects, keeps them in a library keyed by name, and holds the
 * values and keywords that materials and the global state set. Property, tag and keyword names are
 * interned to small integers, which index the global arrays and identify a material's entries.
 * Shader::Find fills the library with the built-in shaders on its first call, and
 * Material::FromJson gets its shader through it. Setters raise a version number, so a reader that
 * remembers an older one can tell that values may have changed.
 */
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>

#include "core/file.h"
#include "core/log.h"
#include "render/internal.h"
#include "render/shader.h"

namespace render {

namespace detail {

// An id is the name's position plus one: the first name gets 1, the second 2, and a known name
// gets its old id back. That leaves 0 free to mean "no name", which Find and the setters of
// Globals rely on.
int Interner::Intern(std::string_view name) {
    if (auto it = ids_.find(name); it != ids_.end()) return it->second;
    names_.emplace_back(name);
    const int id = static_cast<int>(names_.size());
    ids_.emplace(std::string(name), id);
    return id;
}

// An id that was not handed out, 0 and negative ones included, gives an empty view.
std::string_view Interner::Name(int id) const {
    if (id < 1 || id > static_cast<int>(names_.size())) return {};
    return names_[static_cast<std::size_t>(id - 1)];
}

// Unlike Intern this adds nothing, so asking about an unknown name does not grow the table; 0
// means not found.
int Interner::Find(std::string_view name) const {
    auto it = ids_.find(name);
    return it == ids_.end() ? 0 : it->second;
}

// Properties, tags and keywords are numbered separately. The same number means a different name in
// each table, so an id must go back to the interner it came from.
Interner& Properties() {
    static Interner interner;
    return interner;
}
Interner& Tags() {
    static Interner interner;
    return interner;
}
Interner& Keywords() {
    static Interner interner;
    return interner;
}

namespace {
// Makes index id valid, with room to spare so that a run of new ids does not resize each time. For
// id 10 and an empty vector the size becomes 74, and ids up to 73 then fit. New slots hold T{},
// which reads as unset. The id must not be negative, as the cast would turn it into a huge size;
// the callers return early for that.
template <class T>
void Grow(std::vector<T>& v, int id) {
    if (static_cast<std::size_t>(id) >= v.size()) v.resize(static_cast<std::size_t>(id) + 64, T{});
}
}  // namespace

// hasVector is kept beside the value because a vector set to zero must differ from one that was
// not set.
void Globals::SetVector(int id, Vector4 v) {
    if (id <= 0) return;
    Grow(vectors, id);
    Grow(hasVector, id);
    vectors[id] = v;
    hasVector[id] = 1;
    ++version;
}
// Texture 0 stands for none: setting it takes the global away again, as HasGlobalTexture tests for
// a non-zero value.
void Globals::SetTexture(int id, std::uint32_t texture) {
    if (id <= 0) return;
    Grow(textures, id);
    textures[id] = texture;
    ++version;
}
void Globals::SetKeyword(int id, bool on) {
    if (id <= 0) return;
    Grow(keywords, id);
    keywords[id] = on ? 1 : 0;
    ++version;
}
// Clears the values but keeps the array sizes. The version goes up instead of back to 0, so a
// number remembered from before the reset does not match by chance.
void Globals::Reset() {
    std::fill(vectors.begin(), vectors.end(), Vector4{});
    std::fill(hasVector.begin(), hasVector.end(), 0);
    std::fill(textures.begin(), textures.end(), 0u);
    std::fill(keywords.begin(), keywords.end(), 0);
    ++version;
}
Globals& GlobalValues() {
    static Globals globals;
    return globals;
}

}  // namespace detail

namespace {

// Shaders and materials draw from this one counter, so a shader and a material do not share an id.
// Counting starts at 1.
std::atomic<std::uint64_t> nextInstanceId{1};

// std::less<> lets Find look up a string_view without building a std::string first.
std::map<std::string, ShaderPtr, std::less<>>& Library() {
    static std::map<std::string, ShaderPtr, std::less<>> library;
    return library;
}

// A text is taken as it is; an array gets a newline after each line, the last one included, so
// ["a", "b"] becomes "a\nb\n". That keeps lines of GLSL apart, where directives end with the line.
std::string SourceText(const nlohmann::ordered_json& j, const std::string& where) {
    if (j.is_string()) return j.get<std::string>();
    if (j.is_array()) {
        std::string text;
        for (auto& line : j) {
            if (!line.is_string()) throw std::runtime_error(where + ": source lines must be texts");
            text += line.get<std::string>();
            text += '\n';
        }
        return text;
    }
    throw std::runtime_error(where + ": source must be a text or an array of lines");
}

// Missing components are filled with 0: 0.5 gives (0.5, 0, 0, 0) and [1, 2] gives (1, 2, 0, 0). An
// empty array or one of five numbers is refused.
Vector4 ReadVector(const nlohmann::ordered_json& j, const std::string& where) {
    if (j.is_number()) return {j.get<float>(), 0, 0, 0};
    if (j.is_array() && !j.empty() && j.size() <= 4) {
        float v[4] = {0, 0, 0, 0};
        for (std::size_t i = 0; i < j.size(); ++i) {
            if (!j[i].is_number()) throw std::runtime_error(where + ": vector components must be numbers");
            v[i] = j[i].get<float>();
        }
        return {v[0], v[1], v[2], v[3]};
    }
    throw std::runtime_error(where + ": a number or an array of 1 to 4 numbers is expected");
}

// The match is exact and case-sensitive, here and in the two parsers below. An unknown word
// throws, so a misspelt state fails the load and does not quietly become a default.
BlendMode ParseBlend(const std::string& s, const std::string& where) {
    if (s == "off") return BlendMode::Off;
    if (s == "alpha") return BlendMode::Alpha;
    if (s == "additive") return BlendMode::Additive;
    if (s == "premultiplied") return BlendMode::Premultiplied;
    throw std::runtime_error(where + ": unknown blend '" + s + "'");
}
CompareFunction ParseCompare(const std::string& s, const std::string& where) {
    static const std::pair<const char*, CompareFunction> table[] = {
        {"never", CompareFunction::Never}, {"less", CompareFunction::Less}, {"equal", CompareFunction::Equal},
        {"lequal", CompareFunction::LessEqual}, {"greater", CompareFunction::Greater},
        {"notequal", CompareFunction::NotEqual}, {"gequal", CompareFunction::GreaterEqual},
        {"always", CompareFunction::Always}};
    for (auto& [name, value] : table)
        if (s == name) return value;
    throw std::runtime_error(where + ": unknown ztest '" + s + "'");
}
CullMode ParseCull(const std::string& s, const std::string& where) {
    if (s == "off") return CullMode::Off;
    if (s == "front") return CullMode::Front;
    if (s == "back") return CullMode::Back;
    throw std::runtime_error(where + ": unknown cull '" + s + "'");
}

}  // namespace

const ShaderTagId ShaderTagId::none{};

// An empty name gets id 0 without being interned, so it equals the unset tag that ends the pass
// name list in DrawingSettings.
ShaderTagId::ShaderTagId(std::string_view name) : id(name.empty() ? 0 : detail::Tags().Intern(name)) {}
std::string_view ShaderTagId::name() const { return detail::Tags().Name(id); }

// Builds the shader without putting it in the library; that is up to Add. An exception drops the
// half-built shader, while names interned on the way keep their ids. Sources are stored as text
// and not compiled here.
std::shared_ptr<Shader> Shader::FromJson(const nlohmann::ordered_json& asset) {
    if (!asset.is_object()) throw std::runtime_error("a shader asset must be a JSON object");
    auto nameIt = asset.find("name");
    if (nameIt == asset.end() || !nameIt->is_string() || nameIt->get<std::string>().empty())
        throw std::runtime_error("a shader asset needs a \"name\"");
    auto shader = std::make_shared<Shader>();
    shader->name_ = nameIt->get<std::string>();
    shader->instanceId_ = nextInstanceId++;
    const std::string where = "shader " + shader->name_;
    if (auto q = asset.find("renderQueue"); q != asset.end()) {
        if (!q->is_number_integer()) throw std::runtime_error(where + ": renderQueue must be an integer");
        shader->renderQueue_ = q->get<int>();
    }
    if (auto props = asset.find("properties"); props != asset.end()) {
        if (!props->is_object()) throw std::runtime_error(where + ": properties must be an object");
        // The JSON type of the default decides the kind: a text is a texture, a bare number a
        // float, the rest a vector. So 1 is a float and [1] a vector, though both read as (1, 0,
        // 0, 0).
        for (auto& [key, value] : props->items()) {
            ShaderProperty p;
            if (value.is_string()) {
                p.kind = ShaderProperty::Kind::Texture;
                p.texture = value.get<std::string>();
                if (p.texture != "white" && p.texture != "black" && p.texture != "grey" && p.texture != "bump")
                    throw std::runtime_error(where + ": texture default of " + key + " must be white, black, grey or bump");
            } else {
                // A boolean, null or object also lands in the vector case, and ReadVector then
                // refuses it with the property's name.
                p.kind = value.is_number() ? ShaderProperty::Kind::Float : ShaderProperty::Kind::Vector;
                p.value = ReadVector(value, where + " property " + key);
            }
            shader->properties_[PropertyToID(key)] = p;
        }
    }
    auto passes = asset.find("passes");
    if (passes == asset.end() || !passes->is_array() || passes->empty())
        throw std::runtime_error(where + ": needs a non-empty \"passes\" array");
    int index = 0;
    for (auto& pj : *passes) {
        const std::string pw = where + " pass " + std::to_string(index++);
        if (!pj.is_object()) throw std::runtime_error(pw + ": must be an object");
        ShaderPass pass;
        pass.name = pj.value("name", std::string());
        // A pass without a LightMode tag gets this one, so FindPass and draws asking for
        // "SRPDefaultUnlit" find it.
        std::string lightMode = "SRPDefaultUnlit";
        if (auto tags = pj.find("tags"); tags != pj.end()) {
            if (!tags->is_object()) throw std::runtime_error(pw + ": tags must be an object");
            if (auto lm = tags->find("LightMode"); lm != tags->end()) {
                if (!lm->is_string()) throw std::runtime_error(pw + ": LightMode must be a text");
                lightMode = lm->get<std::string>();
            }
        }
        pass.lightMode = ShaderTagId(lightMode);
        if (auto kw = pj.find("keywords"); kw != pj.end()) {
            if (!kw->is_array()) throw std::runtime_error(pw + ": keywords must be an array");
            for (auto& k : *kw) {
                if (!k.is_string()) throw std::runtime_error(pw + ": keywords must be texts");
                pass.keywords.push_back(k.get<std::string>());
                // Called for its side effect: the keyword gets an id at load time, before a
                // material or a global enables it.
                KeywordToID(pass.keywords.back());
            }
        }
        // State entries that are absent keep the defaults of ShaderPass.
        if (auto st = pj.find("state"); st != pj.end()) {
            if (!st->is_object()) throw std::runtime_error(pw + ": state must be an object");
            if (auto b = st->find("blend"); b != st->end()) pass.state.blend = ParseBlend(b->get<std::string>(), pw);
            if (auto z = st->find("zwrite"); z != st->end()) {
                if (!z->is_boolean()) throw std::runtime_error(pw + ": zwrite must be true or false");
                pass.state.zWrite = z->get<bool>();
            }
            if (auto z = st->find("ztest"); z != st->end()) pass.state.zTest = ParseCompare(z->get<std::string>(), pw);
            if (auto c = st->find("cull"); c != st->end()) pass.state.cull = ParseCull(c->get<std::string>(), pw);
        }
        auto vs = pj.find("vertex");
        auto fs = pj.find("fragment");
        if (vs == pj.end() || fs == pj.end()) throw std::runtime_error(pw + ": needs both \"vertex\" and \"fragment\"");
        pass.vertexSource = SourceText(*vs, pw + " vertex");
        pass.fragmentSource = SourceText(*fs, pw + " fragment");
        shader->passes_.push_back(std::move(pass));
    }
    return shader;
}

namespace {

// The built-in shaders' folder: QUORV_RENDER_ASSETS when set, else the one at a fixed place
// relative to this library's own file (installed beside it, and linked to the sources at the
// same place in the build tree), so that a copied or moved prefix still finds its own.
std::string BuiltinShaderFolder() {
    // A variable that is set but empty counts as not set.
    if (const char* env = std::getenv("QUORV_RENDER_ASSETS"); env && *env) return env;
    // Its address lies inside this library's image, which is how dladdr finds the file the code
    // was loaded from.
    static const char anchor = 0;
    Dl_info library{};
    // dladdr returns 0 on failure, the reverse of many C calls.
    if (dladdr(&anchor, &library) == 0 || !library.dli_fname) return {};
    const auto folder = std::filesystem::path(library.dli_fname).parent_path() / QUORV_RENDER_ASSETS_FROM_LIBRARY;
    // Resolves ".." parts by text alone, without looking at the disk.
    return folder.lexically_normal().string();
}

}  // namespace

// The static's initialiser runs once, on the first call. Nothing under LoadFolder may call Find:
// entering the initialiser again while it runs is undefined behaviour. Null means that no shader
// has the name.
std::shared_ptr<Shader> Shader::Find(std::string_view name) {
    // The built-in shaders are there before anyone asks, whether or not a GPU runs yet.
    static const bool builtins = [] {
        LoadFolder(BuiltinShaderFolder());
        return true;
    }();
    (void)builtins;
    auto& lib = Library();
    auto it = lib.find(name);
    return it == lib.end() ? nullptr : it->second;
}

void Shader::Add(std::shared_ptr<Shader> shader) {
    if (!shader) return;
    // std::move is just a cast here; the pointer is emptied by the assignment, after name() has
    // been read for the key. A shader of the same name is replaced, and those who still hold the
    // old one keep it alive.
    Library()[shader->name()] = std::move(shader);
}

// A folder that does not exist counts as 0 files loaded and is not an error.
int Shader::LoadFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return 0;
    std::vector<fs::path> files;
    for (auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string file = entry.path().filename().string();
        // The suffix is 12 characters long, so the size test wants at least one more in front:
        // "a.shader.json" passes, ".shader.json" does not.
        if (entry.is_regular_file() && file.size() > 12 && file.ends_with(".shader.json")) files.push_back(entry.path());
    }
    // Directory order is unspecified. Sorting makes the result repeatable when two files define
    // the same shader name: the last path in order wins, as Add replaces.
    std::sort(files.begin(), files.end());
    int loaded = 0;
    for (auto& path : files) {
        try {
            const std::optional<std::string> text = core::ReadWholeFile(path.string());
            if (!text) throw std::runtime_error("cannot read");
            // With exceptions switched off, a syntax error comes back as a discarded value, tested
            // on the next line.
            auto j = nlohmann::ordered_json::parse(*text, nullptr, false);
            if (j.is_discarded()) throw std::runtime_error("not JSON");
            Add(FromJson(j));
            ++loaded;
        } catch (const std::exception& e) {
            // One bad file must not stop the others; it is logged and left out of the count.
            core::Log::Error("render: shader asset " + path.string() + " skipped: " + e.what());
        }
    }
    return loaded;
}

int Shader::PropertyToID(std::string_view name) { return detail::Properties().Intern(name); }
std::string_view Shader::PropertyName(int id) { return detail::Properties().Name(id); }

// A keyword nobody interned has id 0, and SetKeyword ignores id 0, so it reads as off.
bool Shader::IsKeywordEnabled(std::string_view keyword) {
    const int id = detail::Keywords().Find(keyword);
    return detail::GlobalValues().Keyword(id);
}
// An unset global reads as zeros, which the caller cannot tell from one set to zeros.
Vector4 Shader::GetGlobalVector(int nameId) {
    const Vector4* v = detail::GlobalValues().Vector(nameId);
    return v ? *v : Vector4{};
}
bool Shader::HasGlobalTexture(int nameId) { return detail::GlobalValues().Texture(nameId) != 0; }
void Shader::ResetGlobalsForTesting() { detail::GlobalValues().Reset(); }

// The first pass in asset order wins when several share a light mode; -1 when none has it.
int Shader::FindPass(ShaderTagId lightMode) const {
    for (std::size_t i = 0; i < passes_.size(); ++i)
        if (passes_[i].lightMode == lightMode) return static_cast<int>(i);
    return -1;
}

int KeywordToID(std::string_view keyword) { return detail::Keywords().Intern(keyword); }
std::string_view KeywordName(int id) { return detail::Keywords().Name(id); }

Material::Material(ShaderPtr shader) : shader_(std::move(shader)), instanceId_(nextInstanceId++) {
    // Tests the member, as the parameter has been moved from by now.
    if (!shader_) throw std::invalid_argument("a material needs a shader");
}

// There are two kinds of failure. Null, an empty name or a shader that is not in the library gives
// a null material, the last with a warning, so callers must expect null. A malformed reference
// throws std::runtime_error.
std::shared_ptr<Material> Material::FromJson(const nlohmann::ordered_json& ref) {
    if (ref.is_null()) return nullptr;
    std::string shaderName;
    if (ref.is_string()) {
        shaderName = ref.get<std::string>();
        if (shaderName.empty()) return nullptr;
    } else if (ref.is_object()) {
        auto s = ref.find("shader");
        if (s == ref.end() || !s->is_string()) throw std::runtime_error("a material needs a \"shader\" name");
        shaderName = s->get<std::string>();
    } else {
        throw std::runtime_error("a material reference must be null, a shader name or an object");
    }
    auto shader = Shader::Find(shaderName);
    if (!shader) {
        core::Log::Warning("render: shader not found for a material: " + shaderName);
        return nullptr;
    }
    auto material = Create(shader);
    material->name = shaderName;
    if (ref.is_object()) {
        // A name that is not a text is passed over and the shader's name stays, whereas the fields
        // below throw for a wrong type.
        if (auto n = ref.find("name"); n != ref.end() && n->is_string()) material->name = n->get<std::string>();
        if (auto q = ref.find("renderQueue"); q != ref.end()) {
            if (!q->is_number_integer()) throw std::runtime_error("material renderQueue must be an integer");
            material->SetRenderQueue(q->get<int>());
        }
        if (auto kw = ref.find("keywords"); kw != ref.end()) {
            if (!kw->is_array()) throw std::runtime_error("material keywords must be an array");
            for (auto& k : *kw) {
                if (!k.is_string()) throw std::runtime_error("material keywords must be texts");
                material->EnableKeyword(k.get<std::string>());
            }
        }
        if (auto props = ref.find("properties"); props != ref.end()) {
            if (!props->is_object()) throw std::runtime_error("material properties must be an object");
            // Values go through ReadVector, so just numbers and arrays of 1 to 4 numbers are
            // accepted; a texture has to be set in code with SetTexture.
            for (auto& [key, value] : props->items()) material->SetVector(key, ReadVector(value, "material property " + key));
        }
    }
    return material;
}

void Material::SetFloat(int nameId, float value) { SetVector(nameId, Vector4{value, 0, 0, 0}); }

// Keeps one entry per name id, found by a linear search. Writing a vector over a texture turns the
// entry into a vector and drops the texture pointer. The version goes up even when the value is
// the same.
void Material::SetVector(int nameId, Vector4 value) {
    ++version_;
    for (auto& v : values_)
        if (v.nameId == nameId) {
            v.vector = value;
            v.isTexture = false;
            v.texture = nullptr;
            return;
        }
    values_.push_back({nameId, value, nullptr, false});
}

// The material stores the bare pointer and does not own the texture. An old vector stays in the
// entry but is hidden by isTexture: after SetVector and then SetTexture on one id, GetVector
// returns the shader's default.
void Material::SetTexture(int nameId, const engine::Texture2D* texture) {
    ++version_;
    for (auto& v : values_)
        if (v.nameId == nameId) {
            v.texture = texture;
            v.isTexture = true;
            return;
        }
    values_.push_back({nameId, {}, texture, true});
}

// Looks at the material's own value first, then at the shader's default, and gives zeros when
// neither is a number or vector.
Vector4 Material::GetVector(int nameId) const {
    for (auto& v : values_)
        if (v.nameId == nameId && !v.isTexture) return v.vector;
    auto it = shader_->properties().find(nameId);
    if (it != shader_->properties().end() && it->second.kind != ShaderProperty::Kind::Texture) return it->second.value;
    return {};
}

// Enabling a keyword twice changes nothing the second time, and the version goes up just when the
// set changes. DisableKeyword works the same way.
void Material::EnableKeyword(std::string_view keyword) {
    const int id = KeywordToID(keyword);
    if (std::find(keywords_.begin(), keywords_.end(), id) == keywords_.end()) {
        keywords_.push_back(id);
        ++version_;
    }
}

void Material::DisableKeyword(std::string_view keyword) {
    const int id = KeywordToID(keyword);
    auto it = std::find(keywords_.begin(), keywords_.end(), id);
    if (it != keywords_.end()) {
        keywords_.erase(it);
        ++version_;
    }
}

// Uses Find so that a query does not intern the keyword; an id of 0 means no material can have it.
bool Material::IsKeywordEnabled(std::string_view keyword) const {
    const int id = detail::Keywords().Find(keyword);
    return id != 0 && std::find(keywords_.begin(), keywords_.end(), id) != keywords_.end();
}

// Resets just the caller's pointer. Other holders keep the object, so it is marked destroyed and
// its version raised first, for them to notice. A second call with the same variable finds it null
// and does nothing.
void DestroyObject(std::shared_ptr<Material>& material) {
    if (!material) return;
    material->destroyed_ = true;
    ++material->version_;
    material.reset();
}

}  // namespace render
