#ifndef SDK_RUX_FRAMEWORK_COMPONENT_H_
#define SDK_RUX_FRAMEWORK_COMPONENT_H_

#include <map>
#include <memory>

namespace tarvel {
namespace rux {

// A per-SDK-object singleton: every SDK object creates one instance of each
// registered component class when it is initialised.
class Component {
 public:
  Component() = default;
  virtual ~Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  // Reserved; does nothing, and no subclass overrides it.
  virtual void DefaultOperation() {}
};

// The base of a component class T.
template <class T>
class ComponentImpl : public Component {};

// A component class's type id: the address of its one registrar object.
using ComponentTypeId = const void*;
using ComponentCreator = Component* (*)();

// The process-wide creators of component classes by type id. Filled while the
// library loads and only read afterwards, so it takes no lock.
class ComponentRegistry {
 public:
  using CreatorMap = std::map<ComponentTypeId, ComponentCreator>;

  // A type id that is already registered keeps its first creator.
  static void Register(ComponentTypeId type_id, ComponentCreator creator);
  static const CreatorMap& Creators();

 private:
  static CreatorMap& Map();
};

// Registers a component class's creator when it is constructed. Define exactly
// one per class, at namespace scope in the class's source file (non-const, so
// that it has external linkage): its address is the class's type id.
class ComponentRegisterer {
 public:
  explicit ComponentRegisterer(ComponentCreator creator);
  ComponentRegisterer(const ComponentRegisterer&) = delete;
  ComponentRegisterer& operator=(const ComponentRegisterer&) = delete;

  ComponentTypeId type_id() const { return this; }
};

// The components of one SDK object by type id; the map owns them.
using ComponentMap = std::map<ComponentTypeId, std::unique_ptr<Component>>;

// Creates one component of every registered class, in type-id order, and
// stores each under its type id (replacing a component stored there before).
void CreateRegisteredComponents(ComponentMap* components);

// The component of class T (which provides a static TypeId()), or null when
// the map holds none of that class.
template <class T>
T* FindComponent(const ComponentMap& components) {
  auto it = components.find(T::TypeId());
  if (it == components.end()) return nullptr;
  return dynamic_cast<T*>(it->second.get());
}

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_FRAMEWORK_COMPONENT_H_
