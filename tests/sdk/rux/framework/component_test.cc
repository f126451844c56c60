/*
 * Checks the table that maps a component's type id to the function creating it, and the map of
 * live components built from that table. A type id is the address of a registrar object, which
 * makes it unique without a central list. FindComponent goes from a class to its id, to the stored
 * object, and then checks the object's class.
 */
#include "sdk/rux/framework/component.h"

#include <gtest/gtest.h>

#include "sdk/rux/services/context_manager/context_manager.h"
#include "tests/support/log_capture.h"

namespace tarvel {
namespace rux {
namespace {

class OtherComponent : public ComponentImpl<OtherComponent> {};

Component* CreateOtherComponent() { return new OtherComponent; }

TEST(ComponentRegistryTest, HoldsTheContextManagerCreatorUnderItsRegistrarAddress) {
  EXPECT_EQ(ContextManager::TypeId(), &context_manager_registerer);
  const ComponentRegistry::CreatorMap& creators = ComponentRegistry::Creators();
  ASSERT_EQ(creators.count(ContextManager::TypeId()), 1u);
  EXPECT_EQ(creators.at(ContextManager::TypeId()), &CreateContextManager);
}

TEST(ComponentRegistryTest, ARegisteredTypeIdKeepsItsFirstCreator) {
  const size_t size = ComponentRegistry::Creators().size();
  // The table is shared by the whole process, so a late registration that won here would make the
  // later tests create the wrong class.
  ComponentRegistry::Register(ContextManager::TypeId(), &CreateOtherComponent);
  EXPECT_EQ(ComponentRegistry::Creators().at(ContextManager::TypeId()), &CreateContextManager);
  EXPECT_EQ(ComponentRegistry::Creators().size(), size);
}

TEST(ComponentMapTest, CreatesEveryRegisteredComponentAndFindsItByClass) {
  testing::StderrCapture capture;
  ComponentMap components;
  EXPECT_EQ(FindComponent<ContextManager>(components), nullptr);

  CreateRegisteredComponents(&components);
  EXPECT_EQ(components.size(), ComponentRegistry::Creators().size());
  ContextManager* manager = FindComponent<ContextManager>(components);
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager, components.at(ContextManager::TypeId()).get());

  // A second creation pass replaces the components instead of adding more.
  CreateRegisteredComponents(&components);
  EXPECT_EQ(components.size(), ComponentRegistry::Creators().size());
}

TEST(ComponentMapTest, FindingChecksTheClassOfTheStoredComponent) {
  ComponentMap components;
  // Stored under ContextManager's id on purpose: the lookup finds an entry, and the class check
  // must turn it into null instead of a wrongly cast pointer.
  components[ContextManager::TypeId()] = std::make_unique<OtherComponent>();
  EXPECT_EQ(FindComponent<ContextManager>(components), nullptr);
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
