/*
 * Counts nested scopes in one shared depth, so that only the outermost one calls the hook, if it
 * is set.
 */
#include "data/DatabaseWait.h"

namespace {

DatabaseWait::Hook& hook()
{
    static DatabaseWait::Hook instance;
    return instance;
}

int depth = 0;

} // namespace

void DatabaseWait::setHook(Hook newHook)
{
    hook() = std::move(newHook);
}

DatabaseWait::Scope::Scope()
{
    if (depth++ == 0 && hook())
        hook()(true);
}

DatabaseWait::Scope::~Scope()
{
    if (--depth == 0 && hook())
        hook()(false);
}
