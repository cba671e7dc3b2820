// Addresses as the page puts them together.

/** `text` without the slashes it ends with ("https://relay.example//" gives "https://relay.example"). */
export function trimTrailingSlashes(text: string): string {
  let end = text.length;
  while (end > 0 && text[end - 1] === '/') end -= 1;
  return text.slice(0, end);
}
