#include "sdk/rux/framework/component.h"

namespace tarvel {
namespace rux {

ComponentRegistry::CreatorMap& ComponentRegistry::Map() {
  // Made on first use, so registrars of any file reach it while the library
  // loads; never destroyed.
  static CreatorMap* creators = new CreatorMap;
  return *creators;
}

void ComponentRegistry::Register(ComponentTypeId type_id, ComponentCreator creator) {
  Map().emplace(type_id, creator);
}

const ComponentRegistry::CreatorMap& ComponentRegistry::Creators() { return Map(); }

ComponentRegisterer::ComponentRegisterer(ComponentCreator creator) {
  ComponentRegistry::Register(type_id(), creator);
}

void CreateRegisteredComponents(ComponentMap* components) {
  for (const auto& [type_id, creator] : ComponentRegistry::Creators()) {
    (*components)[type_id].reset(creator());
  }
}

}  // namespace rux
}  // namespace tarvel
