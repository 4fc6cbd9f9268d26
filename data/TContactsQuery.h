#pragma once

class TContactsQuery
{
};
