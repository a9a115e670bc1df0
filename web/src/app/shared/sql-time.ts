// SQL's CURRENT_TIMESTAMP texts ("YYYY-MM-DD HH:MM:SS") are UTC.

const SQL_DATE_TIME = /^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})$/;

/** The instant of an SQL date-time text read as UTC, or null when the text has another form. */
export function parseSqlUtc(text: string): Date | null {
  const sql = SQL_DATE_TIME.exec(text);
  return sql ? new Date(Date.UTC(+sql[1], +sql[2] - 1, +sql[3], +sql[4], +sql[5], +sql[6])) : null;
}
