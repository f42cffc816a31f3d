<?xml version="1.0" encoding="UTF-8"?>
<!-- Shows the diagnostic report of Tuvo Assistant in a web browser. Every
     value of the report is shown as text, never as markup. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-8" indent="yes"/>

  <xsl:template match="/TUVO_LOG">
    <html>
      <head>
        <meta http-equiv="Content-Type" content="text/html; charset=UTF-8"/>
        <title>Tuvo Assistant Log</title>
        <style type="text/css">
          body { font-family: sans-serif; font-size: 10pt; margin: 1em 2em; }
          h1 { font-size: 16pt; }
          h2 { font-size: 12pt; border-bottom: 1px solid #888; margin-top: 1.5em; }
          table { border-collapse: collapse; }
          th, td { border: 1px solid #aaa; padding: 2px 8px; text-align: left; vertical-align: top; }
          th { background: #e8e8e8; }
          .Passed { color: #070; }
          .Failed { color: #b00; }
          .Skipped { color: #666; }
          ul.tree, ul.tree ul { list-style-type: none; padding-left: 1.5em; margin: 0; }
          .node { font-weight: bold; }
          .name { color: #444; }
          .value { font-family: monospace; white-space: pre-wrap; }
        </style>
      </head>
      <body>
        <h1>Tuvo Assistant Log</h1>
        <xsl:apply-templates select="TUVO_ACTIVE_DEVICE"/>
        <xsl:apply-templates select="TUVO_PERSONAL"/>
        <xsl:apply-templates select="TUVO_TEST_RESULTS"/>
        <xsl:apply-templates select="TUVO_DC_TREE"/>
      </body>
    </html>
  </xsl:template>

  <xsl:template match="TUVO_ACTIVE_DEVICE">
    <h2>Active device</h2>
    <p><xsl:value-of select="device"/></p>
  </xsl:template>

  <xsl:template match="TUVO_PERSONAL">
    <h2>Personal information</h2>
    <table>
      <xsl:for-each select="*">
        <tr><th><xsl:value-of select="name()"/></th><td><xsl:value-of select="."/></td></tr>
      </xsl:for-each>
    </table>
  </xsl:template>

  <xsl:template match="TUVO_TEST_RESULTS">
    <h2>Self-test results</h2>
    <xsl:for-each select="tested_device">
      <p>Device: <xsl:value-of select="type"/><xsl:text> </xsl:text><xsl:value-of select="serial"/></p>
    </xsl:for-each>
    <table>
      <tr><th>Test</th><th>Status</th><th>Error</th></tr>
      <xsl:for-each select="test">
        <tr>
          <td><xsl:value-of select="testID"/></td>
          <td class="{Status}"><xsl:value-of select="Status"/></td>
          <td><xsl:value-of select="Error"/></td>
        </tr>
      </xsl:for-each>
    </table>
  </xsl:template>

  <xsl:template match="TUVO_DC_TREE">
    <h2>Data collector</h2>
    <ul class="tree">
      <xsl:apply-templates select="DataNode|Parameter"/>
    </ul>
  </xsl:template>

  <xsl:template match="DataNode">
    <li>
      <span class="node"><xsl:value-of select="DataElementID"/></span>
      <xsl:if test="DataNode|Parameter">
        <ul><xsl:apply-templates select="DataNode|Parameter"/></ul>
      </xsl:if>
    </li>
  </xsl:template>

  <xsl:template match="Parameter">
    <li>
      <span class="name"><xsl:value-of select="DataElementID"/></span>
      <xsl:text>: </xsl:text>
      <span class="value"><xsl:value-of select="DataValue"/></span>
    </li>
  </xsl:template>
</xsl:stylesheet>
