#pragma once

#include "insertion/AXTreeNode.h"

#include <QString>

#include <memory>

namespace voxlet::test {

// The first node of a live tree at or below `root`, depth first and at most 15 levels down,
// whose title is `title`; null when there is none.
std::shared_ptr<LiveAXNode> findByTitle(const std::shared_ptr<LiveAXNode>& root,
                                        const QString& title);

} // namespace voxlet::test
