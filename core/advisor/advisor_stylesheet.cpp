// The stylesheet that renders the advisor report as a web page.
#include "core/advisor/advisor_report.h"

namespace
{

// Every select path here mirrors an element name the report code writes: ExperimentInfo, the
// TimeAuditObject statistics, AdvisorModuleFindings, AdvisorModules, Clock, Devices,
// RunningApplications, OperatingSystem and the four BIOS types. Renaming an element there empties
// the matching table here without any error, since an unmatched path selects nothing.
// propertyTable draws no table at all for an empty selection, so a BIOS type without properties
// adds nothing under the heading.
constexpr std::string_view kStylesheet = R"XSL(<?xml version="1.0"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-8" indent="yes"
    doctype-public="-//W3C//DTD HTML 4.01//EN" doctype-system="http://www.w3.org/TR/html4/strict.dtd"/>
  <xsl:variable name="helpBase">https://tessaly.org/help/advisor/</xsl:variable>

  <xsl:template match="/">
    <html>
      <head>
        <title>Experiment Advisor Report</title>
        <style type="text/css">
          body { font-family: sans-serif; font-size: 10pt; }
          h1 { font-size: 16pt; }
          h2 { font-size: 12pt; margin-top: 18pt; }
          table { border-collapse: collapse; }
          th, td { border: 1px solid #999999; padding: 2pt 6pt; text-align: left; vertical-align: top; }
          th { background: #dddddd; }
        </style>
      </head>
      <body>
        <h1>Experiment Advisor Report</h1>
        <xsl:apply-templates select="Report/ExperimentInfo"/>
        <xsl:call-template name="onsetToOnset"/>
        <xsl:call-template name="stats">
          <xsl:with-param name="title">Onset Delay Stats</xsl:with-param>
          <xsl:with-param name="rows" select="Report/TimeAuditInfo/TimeAuditObjects/TimeAuditObject/OnsetDelayStats"/>
        </xsl:call-template>
        <xsl:call-template name="stats">
          <xsl:with-param name="title">Load Time Stats</xsl:with-param>
          <xsl:with-param name="rows" select="Report/TimeAuditInfo/TimeAuditObjects/TimeAuditObject/LoadTimeStats"/>
        </xsl:call-template>
        <xsl:call-template name="findings"/>
        <xsl:call-template name="modules"/>
        <xsl:call-template name="properties">
          <xsl:with-param name="title">Clock Info</xsl:with-param>
          <xsl:with-param name="rows" select="Report/Clock/Property"/>
        </xsl:call-template>
        <xsl:call-template name="devices"/>
        <xsl:call-template name="applications"/>
        <xsl:call-template name="properties">
          <xsl:with-param name="title">Operating System Info</xsl:with-param>
          <xsl:with-param name="rows" select="Report/OperatingSystem/Property"/>
        </xsl:call-template>
        <h2>BIOS Info</h2>
        <xsl:call-template name="propertyTable">
          <xsl:with-param name="rows" select="Report/BIOS/Type0/Property"/>
        </xsl:call-template>
        <xsl:call-template name="propertyTable">
          <xsl:with-param name="rows" select="Report/BIOS/Type1/Property"/>
        </xsl:call-template>
        <xsl:call-template name="propertyTable">
          <xsl:with-param name="rows" select="Report/BIOS/Type2/Property"/>
        </xsl:call-template>
        <xsl:call-template name="propertyTable">
          <xsl:with-param name="rows" select="Report/BIOS/Type3/Property"/>
        </xsl:call-template>
      </body>
    </html>
  </xsl:template>

  <xsl:template match="ExperimentInfo">
    <h2>Experiment Info</h2>
    <table>
      <tr><th>Experiment</th><td><xsl:value-of select="ExperimentName"/></td></tr>
      <tr><th>Session Date</th><td><xsl:value-of select="SessionDate"/></td></tr>
      <tr><th>Session Time</th><td><xsl:value-of select="SessionTime"/></td></tr>
      <tr><th>Subject</th><td><xsl:value-of select="Subject"/></td></tr>
      <tr><th>Session</th><td><xsl:value-of select="Session"/></td></tr>
      <tr><th>Group</th><td><xsl:value-of select="Group"/></td></tr>
      <tr><th>Elapsed Time</th><td><xsl:value-of select="ElapsedTime"/></td></tr>
    </table>
  </xsl:template>

  <xsl:template name="statCells">
    <td><xsl:value-of select="Mean"/></td>
    <td><xsl:value-of select="N"/></td>
    <td><xsl:value-of select="StdDevP"/></td>
    <td><xsl:value-of select="StdDevS"/></td>
    <td><xsl:value-of select="Min"/></td>
    <td><xsl:value-of select="Max"/></td>
  </xsl:template>

  <xsl:template name="onsetToOnset">
    <h2>Onset To Onset Stats</h2>
    <table>
      <tr><th>Name</th><th>Expected</th><th>Mean</th><th>N</th><th>StdDevP</th><th>StdDevS</th><th>Min</th><th>Max</th></tr>
      <xsl:for-each select="Report/TimeAuditInfo/TimeAuditObjects/TimeAuditObject/OnsetToOnsetStats/OnsetToOnsetStat">
        <tr>
          <td><xsl:value-of select="Name"/></td>
          <td><xsl:value-of select="Expected"/></td>
          <xsl:call-template name="statCells"/>
        </tr>
      </xsl:for-each>
    </table>
  </xsl:template>

  <xsl:template name="stats">
    <xsl:param name="title"/>
    <xsl:param name="rows"/>
    <h2><xsl:value-of select="$title"/></h2>
    <table>
      <tr><th>Name</th><th>Mean</th><th>N</th><th>StdDevP</th><th>StdDevS</th><th>Min</th><th>Max</th></tr>
      <xsl:for-each select="$rows">
        <tr>
          <td><xsl:value-of select="Name"/></td>
          <xsl:call-template name="statCells"/>
        </tr>
      </xsl:for-each>
    </table>
  </xsl:template>

  <xsl:template name="findings">
    <h2>Experiment Advisor Findings</h2>
    <table>
      <tr><th>Advisor Module</th><th>Category</th><th>Message</th><th>Occurrences</th><th>Help</th></tr>
      <xsl:for-each select="Report/AdvisorModuleFindings/AdvisorModuleFinding">
        <tr>
          <td><xsl:value-of select="AdvisorModuleCaption"/></td>
          <td><xsl:value-of select="Category"/></td>
          <td><xsl:value-of select="Message"/></td>
          <td><xsl:value-of select="MessageCount"/></td>
          <td>
            <xsl:if test="MessageUrlEscape">
              <a href="{$helpBase}{MessageUrlEscape}">More information</a>
            </xsl:if>
          </td>
        </tr>
      </xsl:for-each>
    </table>
  </xsl:template>

  <xsl:template name="modules">
    <h2>Experiment Advisor Modules</h2>
    <table>
      <tr><th>Caption</th><th>Enabled</th><th>Description</th></tr>
      <xsl:for-each select="Report/AdvisorModules/AdvisorModule">
        <tr>
          <td><xsl:value-of select="Caption"/></td>
          <td>
            <xsl:choose>
              <xsl:when test="Enabled = '1' or Enabled = 'true'">Yes</xsl:when>
              <xsl:otherwise>No</xsl:otherwise>
            </xsl:choose>
          </td>
          <td><xsl:value-of select="Description"/></td>
        </tr>
      </xsl:for-each>
    </table>
  </xsl:template>

  <xsl:template name="propertyTable">
    <xsl:param name="rows"/>
    <xsl:if test="$rows">
      <table>
        <tr><th>Property</th><th>Value</th></tr>
        <xsl:for-each select="$rows">
          <tr>
            <td><xsl:value-of select="PropertyName"/></td>
            <td><xsl:value-of select="PropertyValue"/></td>
          </tr>
        </xsl:for-each>
      </table>
    </xsl:if>
  </xsl:template>

  <xsl:template name="properties">
    <xsl:param name="title"/>
    <xsl:param name="rows"/>
    <h2><xsl:value-of select="$title"/></h2>
    <xsl:call-template name="propertyTable">
      <xsl:with-param name="rows" select="$rows"/>
    </xsl:call-template>
  </xsl:template>

  <xsl:template name="devices">
    <h2>Device Info</h2>
    <xsl:for-each select="Report/Devices/Device">
      <xsl:call-template name="propertyTable">
        <xsl:with-param name="rows" select="Property"/>
      </xsl:call-template>
    </xsl:for-each>
  </xsl:template>

  <xsl:template name="applications">
    <h2>Running Applications</h2>
    <table>
      <tr><th>Image Name</th><th>Process ID</th><th>Working Set (KB)</th><th>Image Full Name</th><th>Image Size</th><th>File Version</th><th>Last Modified</th></tr>
      <xsl:for-each select="Report/RunningApplications/RunningApplication">
        <tr>
          <td><xsl:value-of select="ImageName"/></td>
          <td><xsl:value-of select="ProcessID"/></td>
          <td><xsl:value-of select="WorkingSetSizeKB"/></td>
          <td><xsl:value-of select="ImageFullName"/></td>
          <td><xsl:value-of select="ImageSize"/></td>
          <td><xsl:value-of select="FileVersion"/></td>
          <td><xsl:value-of select="LastModifiedDateTime"/></td>
        </tr>
      </xsl:for-each>
    </table>
  </xsl:template>
</xsl:stylesheet>
)XSL";

} // namespace

// Returns a view of constant storage that lasts for the whole program. Generate writes it as
// advisor.xsl beside the report, the name the report's stylesheet instruction refers to.
std::string_view AdvisorStylesheet()
{
    // In the rendered page, Enabled shows Yes for either '1' or 'true'. Each finding's help link
    // is the help base followed by MessageUrlEscape, which is why that text is escaped to fit one
    // path segment. Expected is blank for onset stats whose item has no key.
    return kStylesheet;
}
