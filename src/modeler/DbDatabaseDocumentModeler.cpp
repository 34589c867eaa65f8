#include "DbDatabaseDocumentModeler.h"

DbDatabaseDocumentModeler::DbDatabaseDocumentModeler() = default;

DbDatabaseDocumentModeler::DbDatabaseDocumentModeler(DbDatabaseDocumentModeler const&) = default;

DbDatabaseDocumentModeler& DbDatabaseDocumentModeler::operator=(
    DbDatabaseDocumentModeler const&) = default;

DbDatabaseDocumentModeler::~DbDatabaseDocumentModeler() = default;
