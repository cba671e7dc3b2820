// Page navigation under a table; hidden when everything fits on one page.
export function Pagination({
  page,
  pages,
  total,
  onPage,
}: {
  page: number;
  pages: number;
  total: number;
  onPage: (page: number) => void;
}) {
  if (pages <= 1) return null;
  return (
    <div className="usage-pagination" data-testid="pagination">
      <span>{`第 ${page} / ${pages} 页 · 共 ${total} 条`}</span>
      <button type="button" className="button secondary compact" disabled={page <= 1} onClick={() => onPage(page - 1)}>
        上一页
      </button>
      <button type="button" className="button secondary compact" disabled={page >= pages} onClick={() => onPage(page + 1)}>
        下一页
      </button>
    </div>
  );
}
