#pragma once

#include "insertion/AXTreeNode.h"

#include <QString>

#include <memory>

namespace voxlet::test {

// The first node of a live tree at or below `root`, depth first and at most 15 levels down,
// whose title is `title`; null when there is none.
std::shared_ptr<LiveAXNode> findByTitle(const std::shared_ptr<LiveAXNode>& root,
                                        const QString& title);
// The same by role, at most 13 levels down.
std::shared_ptr<LiveAXNode> findByRole(const std::shared_ptr<LiveAXNode>& root,
                                       const QString& role);

} // namespace voxlet::test
