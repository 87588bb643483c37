#pragma once
// "Exportar resultados…" and "Salvar como script R…": blocks of the results to one
// self-contained HTML file, to PDF, and the commands of runs to a runnable .R file.
//
// The HTML is XHTML (well-formed XML, UTF-8): styles in the page, every image embedded as a
// data: URI, every text that came from a package or from R escaped, no script and a policy that
// forbids any, so it opens offline in any browser and nothing in it executes. Output memory
// dropped is marked where it was dropped. In the PDF each run starts on a page of its own.
#include <QByteArray>
#include <QString>
#include <vector>

#include "Run.h"

// Plots wider than this are scaled down in the export (CSS pixels).
inline constexpr int LarguraMaximaGrafico = 640;

QByteArray GerarHtml(const std::vector<const TRun*>& runs, const QString& titulo);
// Raises TErroGravarArquivo (the file is written whole or not at all).
void ExportarHtml(const std::vector<const TRun*>& runs, const QString& titulo, const QString& arquivo);

// Raises std::runtime_error naming the file when it cannot be written.
void ExportarPdf(const std::vector<const TRun*>& runs, const QString& titulo, const QString& arquivo);

// The commands each run sent (a script entry's text when none were recorded), each run under a
// comment header naming it; blocks between runs are left out. Header texts are kept on their
// comment line, so no entry name can turn into code.
QString GerarScriptR(const std::vector<const TRun*>& runs);
// Raises TErroGravarArquivo.
void ExportarScriptR(const std::vector<const TRun*>& runs, const QString& arquivo);

// "2,5 s", "1 min 05 s", ...
QString TextoDuracao(qint64 ms);
